// The one table of the file-system calls korvel makes: on a target's files
// and its lock, its images and exports, a batch's input and the zone files.
// Each call goes through a plain function pointer, so a test can put its
// own in (a disk whose flushes fail, a power cut) and reach every path the
// tool takes, in process. Nothing else in the tool calls the system on a file.
// The table is one for the whole process and read without a lock: replace
// it only while no thread is making calls through it, before or after a run.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace korvel::base::sys {

// Each member takes what the system call takes. open, openat and fcntl take
// their optional last argument always (0 where the call ignores it), and
// fcntl only the commands whose argument is an int.
struct Calls {
    // opening and closing
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dir, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    // what stands at a name
    int (*stat)(const char* path, struct stat* st);
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
    int (*statx)(int dir, const char* path, int flags, unsigned int mask, struct statx* st);
    int (*fstatfs)(int fd, struct statfs* st);
    int (*access)(const char* path, int how);
    int (*faccessat)(int dir, const char* path, int how, int flags);
    ssize_t (*readlink)(const char* path, char* into, size_t size);
    ssize_t (*readlinkat)(int dir, const char* path, char* into, size_t size);
    // contents
    ssize_t (*read)(int fd, void* into, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
    int (*ftruncate)(int fd, off_t size);
    // names
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned int flags);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*unlinkat)(int dir, const char* path, int flags);
    // flushes
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*syncfs)(int fd);
    // attributes
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    // locks, descriptors, waiting
    int (*flock)(int fd, int operation);
    int (*fcntl)(int fd, int command, int argument);
    int (*dup2)(int fd, int to);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
    // directory listings
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
};

// The system's own calls.
extern const Calls kSystemCalls;

// What every call below goes through: kSystemCalls unless a test put in
// its own.
extern Calls calls;

inline int open(const char* path, int flags, mode_t mode = 0) {
    return calls.open(path, flags, mode);
}
inline int openat(int dir, const char* path, int flags, mode_t mode = 0) {
    return calls.openat(dir, path, flags, mode);
}
inline int close(int fd) { return calls.close(fd); }

inline int stat(const char* path, struct stat* st) { return calls.stat(path, st); }
inline int fstat(int fd, struct stat* st) { return calls.fstat(fd, st); }
inline int fstatat(int dir, const char* path, struct stat* st, int flags) {
    return calls.fstatat(dir, path, st, flags);
}
inline int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* st) {
    return calls.statx(dir, path, flags, mask, st);
}
inline int fstatfs(int fd, struct statfs* st) { return calls.fstatfs(fd, st); }
inline int access(const char* path, int how) { return calls.access(path, how); }
inline int faccessat(int dir, const char* path, int how, int flags) {
    return calls.faccessat(dir, path, how, flags);
}
inline ssize_t readlink(const char* path, char* into, size_t size) {
    return calls.readlink(path, into, size);
}
inline ssize_t readlinkat(int dir, const char* path, char* into, size_t size) {
    return calls.readlinkat(dir, path, into, size);
}

inline ssize_t read(int fd, void* into, size_t size) { return calls.read(fd, into, size); }
inline ssize_t write(int fd, const void* data, size_t size) {
    return calls.write(fd, data, size);
}
inline ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return calls.pwrite(fd, data, size, offset);
}
inline int ftruncate(int fd, off_t size) { return calls.ftruncate(fd, size); }

inline int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return calls.renameat(from_dir, from, to_dir, to);
}
inline int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned int flags) {
    return calls.renameat2(from_dir, from, to_dir, to, flags);
}
inline int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return calls.linkat(from_dir, from, to_dir, to, flags);
}
inline int unlinkat(int dir, const char* path, int flags) {
    return calls.unlinkat(dir, path, flags);
}

inline int fsync(int fd) { return calls.fsync(fd); }
inline int fdatasync(int fd) { return calls.fdatasync(fd); }
inline int syncfs(int fd) { return calls.syncfs(fd); }

inline int fchmod(int fd, mode_t mode) { return calls.fchmod(fd, mode); }
inline int fchown(int fd, uid_t owner, gid_t group) { return calls.fchown(fd, owner, group); }

inline int flock(int fd, int operation) { return calls.flock(fd, operation); }
inline int fcntl(int fd, int command, int argument = 0) {
    return calls.fcntl(fd, command, argument);
}
inline int dup2(int fd, int to) { return calls.dup2(fd, to); }
inline int poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
    return calls.poll(fds, count, timeout_ms);
}

inline DIR* fdopendir(int fd) { return calls.fdopendir(fd); }
inline struct dirent* readdir(DIR* listing) { return calls.readdir(listing); }
inline int closedir(DIR* listing) { return calls.closedir(listing); }

}  // namespace korvel::base::sys
