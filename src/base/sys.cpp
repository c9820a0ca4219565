// The system's calls as the table holds them: the library's own functions
// where their types match, so a call costs a load and an indirect call in
// place of a direct one; open, openat and fcntl, whose last argument is
// optional, through a line each that passes it on.
#include "base/sys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

namespace korvel::base::sys {

namespace {

int open_with_mode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int openat_with_mode(int dir, const char* path, int flags, mode_t mode) {
    return ::openat(dir, path, flags, mode);
}

int fcntl_with_int(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

constexpr Calls kRealCalls = {
    .open = open_with_mode,
    .openat = openat_with_mode,
    .close = ::close,
    .stat = ::stat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .statx = ::statx,
    .fstatfs = ::fstatfs,
    .access = ::access,
    .faccessat = ::faccessat,
    .readlink = ::readlink,
    .readlinkat = ::readlinkat,
    .read = ::read,
    .write = ::write,
    .pwrite = ::pwrite,
    .ftruncate = ::ftruncate,
    .renameat = ::renameat,
    .renameat2 = ::renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .fsync = ::fsync,
    .fdatasync = ::fdatasync,
    .syncfs = ::syncfs,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .flock = ::flock,
    .fcntl = fcntl_with_int,
    .dup2 = ::dup2,
    .poll = ::poll,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
};

}  // namespace

const Calls kSystemCalls = kRealCalls;

// Constant-initialised, so it holds the system's calls before any code of
// the process runs, static constructors included.
constinit Calls calls = kRealCalls;

}  // namespace korvel::base::sys
