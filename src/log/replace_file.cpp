// Only the permission bits (and, as root, the owner) of the replaced file
// carry over, and only from a regular file: a link in its place says
// nothing about who may read the new file.
#include "log/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvel::log {

namespace {

constexpr mode_t kNewFileMode = 0666;  // the umask takes off what it takes off
constexpr mode_t kPermissionBits = 0777;

// Best effort: a file that cannot take the old attributes keeps the umask's.
void take_attributes_of(int fd, const std::string& replaced) {
    struct stat st {};
    if (::lstat(replaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A new file is already the process's own; only root can give it away.
    const bool same_owner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
    // Should it fail, the file stays the process's own, which is safe.
    if (!same_owner && ::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
    (void)::fchmod(fd, st.st_mode & kPermissionBits);
}

// All of `data` to fd; false with errno set.
bool write_all(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<int> write_and_close(int fd, std::string_view data, bool durable) {
    bool ok = write_all(fd, data) && (!durable || ::fsync(fd) == 0);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return std::nullopt;
    return error;
}

std::optional<FileFailure> write_new_file(const std::string& path, std::string_view data,
                                          const std::string& replaced, bool durable) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return FileFailure{FileFailure::kCreate, errno};
    take_attributes_of(fd, replaced);
    const std::optional<int> error = write_and_close(fd, data, durable);
    if (!error) return std::nullopt;
    ::unlink(path.c_str());
    return FileFailure{FileFailure::kWrite, *error};
}

}  // namespace korvel::log
