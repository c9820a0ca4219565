// Opened O_NONBLOCK with no create and no truncate, so a FIFO cannot hold
// the run and nothing changes before fstat has confirmed what was opened:
// the name may have been swapped since it was looked at.
#include "base/write_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/replace_file.h"

namespace korvel::base {

namespace {

constexpr int kInPlaceFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

SystemFailure failure_of(Step step, int error) { return SystemFailure{step, error, ""}; }

// Opens and fstats `name`; -1 with `failed` set when that fails.
int open_existing(int dir, const std::string& name, struct stat& st,
                  std::optional<SystemFailure>& failed) {
    const int fd = ::openat(dir, name.c_str(), kInPlaceFlags);
    if (fd < 0) {
        failed = failure_of(Step::kOpen, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        failed = failure_of(Step::kOpen, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<SystemFailure> refuse(int fd, SystemFailure why) {
    ::close(fd);
    return why;
}

}  // namespace

std::optional<SystemFailure> write_to_node(int dir, const std::string& name, mode_t type,
                                           std::string_view data) {
    std::optional<SystemFailure> failed;
    struct stat st {};
    const int fd = open_existing(dir, name, st, failed);
    if (fd < 0) return failed;
    if ((st.st_mode & S_IFMT) != type) return refuse(fd, rule_failure(EINVAL, kNotRegularFile));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(fd, failure_of(Step::kOpen, errno));
    }
    return write_and_close(fd, data, /*durable=*/false);
}

std::optional<SystemFailure> rewrite_in_place(int dir, const std::string& name,
                                              std::string_view data) {
    std::optional<SystemFailure> failed;
    struct stat st {};
    const int fd = open_existing(dir, name, st, failed);
    if (fd < 0) return failed;
    if (!S_ISREG(st.st_mode)) return refuse(fd, rule_failure(EINVAL, kNotRegularFile));
    if (st.st_nlink > 1) return refuse(fd, rule_failure(EMLINK, kHasOtherLinks));
    if (::ftruncate(fd, 0) != 0) return refuse(fd, failure_of(Step::kWrite, errno));
    return write_and_close(fd, data, /*durable=*/false);
}

}  // namespace korvel::base
