// Only the attributes of a regular file carry over: a link in its place says
// nothing about who may read the new file.
#include "store/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;
using base::Step;
using base::SystemFailure;

namespace {

constexpr mode_t kPrivateMode = 0600;    // until the file is complete
constexpr mode_t kFirstFileMode = 0666;  // the umask takes off what it takes off
constexpr mode_t kPermissionBits = 0777;
constexpr char kTemporaryPrefix[] = ".korvel-";
constexpr std::size_t kTemporaryRandomChars = 12;
constexpr int kTemporaryTries = 64;  // names taken already are tried again
constexpr std::size_t kProcFdNameChars = 32;

constexpr char kTemporaryChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Random enough that two runs (or a planted file) rarely meet; a name that
// is taken is refused by O_EXCL or linkat and another one tried.
std::string temporary_name() {
    unsigned char bytes[kTemporaryRandomChars];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        auto seed = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name = kTemporaryPrefix;
    for (unsigned char b : bytes) name.push_back(kTemporaryChars[b % (sizeof kTemporaryChars - 1)]);
    return name;
}

std::optional<SystemFailure> write_all(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = sys::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemFailure{Step::kWrite, errno, ""};
        if (n == 0) return SystemFailure{Step::kWrite, EIO, ""};
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// Closes fd, which is closed whatever the call says.
std::optional<SystemFailure> finish(int fd) {
    if (sys::close(fd) != 0) return SystemFailure{Step::kClose, errno, ""};
    return std::nullopt;
}

bool unnamed_files_refused(int error) { return error == EOPNOTSUPP || error == EISDIR; }

enum class Unnamed { kDone, kFailed, kUnsupported };

// The unnamed file's way: O_TMPFILE, written, given its attributes, linked
// under a fresh name through /proc (AT_EMPTY_PATH would need a privilege),
// then renamed over `name`.
Unnamed replace_through_unnamed(int dir, const std::string& name, std::string_view data,
                                const struct stat* replaced, mode_t umask,
                                std::optional<SystemFailure>& failed) {
    const int fd = sys::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        if (unnamed_files_refused(errno)) return Unnamed::kUnsupported;
        failed = SystemFailure{Step::kCreate, errno, ""};
        return Unnamed::kFailed;
    }
    failed = write_all(fd, data);
    if (failed) {
        sys::close(fd);
        return Unnamed::kFailed;
    }
    give_final_attributes(fd, replaced, umask);
    char proc_name[kProcFdNameChars];
    std::snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", fd);
    std::string temporary;
    const int link_error =
        link_under_fresh_name(AT_FDCWD, proc_name, dir, AT_SYMLINK_FOLLOW, temporary);
    if (link_error == ENOENT && sys::access("/proc/self/fd", F_OK) != 0) {
        sys::close(fd);
        return Unnamed::kUnsupported;
    }
    if (link_error != 0) {
        sys::close(fd);
        failed = SystemFailure{Step::kLink, link_error, ""};
        return Unnamed::kFailed;
    }
    failed = finish(fd);
    if (!failed && sys::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        failed = SystemFailure{Step::kRename, errno, ""};
    }
    if (!failed) return Unnamed::kDone;
    sys::unlinkat(dir, temporary.c_str(), 0);
    return Unnamed::kFailed;
}

std::optional<SystemFailure> replace_through_named(int dir, const std::string& name,
                                                   std::string_view data,
                                                   const struct stat* replaced, mode_t umask) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        const std::string temporary = temporary_name();
        std::optional<SystemFailure> failed = write_new_file(dir, temporary, data, replaced, umask);
        if (failed && failed->step == Step::kCreate && failed->error == EEXIST) continue;
        if (failed) return failed;
        if (sys::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) return std::nullopt;
        const int error = errno;
        sys::unlinkat(dir, temporary.c_str(), 0);
        return SystemFailure{Step::kRename, error, ""};
    }
    return SystemFailure{Step::kCreate, EEXIST, ""};
}

}  // namespace

// Best effort: a file that cannot take the owner or group stays the run's
// own, which gives no one more than the run has.
void try_fchown(int fd, uid_t owner, gid_t group) {
    [[maybe_unused]] const int ignored = sys::fchown(fd, owner, group);
}

void give_final_attributes(int fd, const struct stat* replaced, mode_t umask) {
    if (replaced == nullptr) {
        const mode_t mode = kFirstFileMode & ~umask;
        if (mode != (kPrivateMode & ~umask)) (void)sys::fchmod(fd, mode);
        return;
    }
    struct stat now {};
    if (sys::fstat(fd, &now) == 0 &&
        (now.st_uid != replaced->st_uid || now.st_gid != replaced->st_gid)) {
        // Only root can give a file away; any user may give it a group it is in.
        if (::geteuid() == 0) {
            try_fchown(fd, replaced->st_uid, replaced->st_gid);
        } else if (now.st_gid != replaced->st_gid) {
            try_fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
        }
    }
    // A group the file could not be given gets none of the group's rights:
    // they were meant for the replaced file's group, not the run's.
    mode_t mode = replaced->st_mode & kPermissionBits;
    if (sys::fstat(fd, &now) != 0 || now.st_gid != replaced->st_gid) mode &= ~S_IRWXG;
    (void)sys::fchmod(fd, mode);
}

bool is_temporary_name(std::string_view name) {
    const std::string_view prefix = kTemporaryPrefix;
    if (name.size() != prefix.size() + kTemporaryRandomChars || !name.starts_with(prefix)) {
        return false;
    }
    return name.find_first_not_of(kTemporaryChars, prefix.size()) == std::string_view::npos;
}

int link_under_fresh_name(int from_dir, const char* from, int dir, int flags, std::string& fresh) {
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryTries && error == EEXIST; ++attempt) {
        fresh = temporary_name();
        error = sys::linkat(from_dir, from, dir, fresh.c_str(), flags) == 0 ? 0 : errno;
    }
    return error;
}

mode_t read_process_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int create_written_file(int dir, const std::string& name, std::string_view data,
                        const struct stat* replaced, mode_t umask,
                        std::optional<SystemFailure>& failed) {
    const int fd = sys::openat(dir, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        failed = SystemFailure{Step::kCreate, errno, ""};
        return -1;
    }
    failed = write_all(fd, data);
    if (!failed) {
        give_final_attributes(fd, replaced, umask);
        return fd;
    }
    sys::close(fd);
    sys::unlinkat(dir, name.c_str(), 0);
    return -1;
}

std::optional<SystemFailure> write_new_file(int dir, const std::string& name, std::string_view data,
                                            const struct stat* replaced, mode_t umask) {
    std::optional<SystemFailure> failed;
    const int fd = create_written_file(dir, name, data, replaced, umask, failed);
    if (fd < 0) return failed;
    failed = finish(fd);
    if (failed) sys::unlinkat(dir, name.c_str(), 0);
    return failed;
}

std::optional<SystemFailure> replace_file(int dir, const std::string& name, std::string_view data,
                                          const struct stat* replaced, mode_t umask) {
    std::optional<SystemFailure> failed;
    switch (replace_through_unnamed(dir, name, data, replaced, umask, failed)) {
        case Unnamed::kDone:
            return std::nullopt;
        case Unnamed::kFailed:
            return failed;
        case Unnamed::kUnsupported:
            break;
    }
    return replace_through_named(dir, name, data, replaced, umask);
}

}  // namespace korvel::store
