// Opened O_NONBLOCK with no create and no truncate, so a FIFO cannot hold
// the run and nothing changes before fstat has confirmed what was opened:
// the name may have been swapped since it was looked at. The descriptor
// stays non-blocking: each write takes what the other end has room for, and
// poll waits for room until the write's deadline.
#include "store/write_in_place.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "base/path_walk.h"
#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;
using base::kHasOtherLinks;
using base::kNotRegularFile;
using base::kOwnedByAnotherAccount;
using base::kTimedOut;
using base::owned_by_trusted_account;
using base::rule_failure;
using base::Step;
using base::SystemFailure;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInPlaceFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

SystemFailure failure_of(Step step, int error) { return SystemFailure{step, error, ""}; }

// Opens and fstats `name`; -1 with `failed` set when that fails.
int open_existing(int dir, const std::string& name, struct stat& st,
                  std::optional<SystemFailure>& failed) {
    const int fd = sys::openat(dir, name.c_str(), kInPlaceFlags);
    if (fd < 0) {
        failed = failure_of(Step::kOpen, errno);
        return -1;
    }
    if (sys::fstat(fd, &st) != 0) {
        failed = failure_of(Step::kOpen, errno);
        sys::close(fd);
        return -1;
    }
    return fd;
}

std::optional<SystemFailure> refuse(int fd, SystemFailure why) {
    sys::close(fd);
    return why;
}

// Writes all of `data` to the non-blocking fd, waiting for room no later
// than `deadline`.
std::optional<SystemFailure> write_by(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        const ssize_t n = sys::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return failure_of(Step::kWrite, EIO);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return failure_of(Step::kWrite, errno);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return SystemFailure{Step::kWrite, ETIMEDOUT, kTimedOut};
        pollfd p{fd, POLLOUT, 0};
        const int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
        if (sys::poll(&p, 1, wait_ms) < 0 && errno != EINTR) return failure_of(Step::kWrite, errno);
    }
    return std::nullopt;
}

// Writes, then closes fd whatever happened.
std::optional<SystemFailure> write_and_close_by(int fd, std::string_view data,
                                                Clock::time_point deadline) {
    std::optional<SystemFailure> failed = write_by(fd, data, deadline);
    if (sys::close(fd) != 0 && !failed) failed = failure_of(Step::kClose, errno);
    return failed;
}

}  // namespace

std::optional<SystemFailure> write_to_node(int dir, const std::string& name, mode_t type,
                                           std::string_view data, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::optional<SystemFailure> failed;
    struct stat st {};
    const int fd = open_existing(dir, name, st, failed);
    if (fd < 0) return failed;
    if ((st.st_mode & S_IFMT) != type) return refuse(fd, rule_failure(EINVAL, kNotRegularFile));
    if (!owned_by_trusted_account(st)) {
        return refuse(fd, rule_failure(EACCES, kOwnedByAnotherAccount));
    }
    return write_and_close_by(fd, data, deadline);
}

std::optional<SystemFailure> rewrite_in_place(int dir, const std::string& name,
                                              std::string_view data) {
    const Clock::time_point deadline = Clock::now() + kInPlaceWriteLimit;
    std::optional<SystemFailure> failed;
    struct stat st {};
    const int fd = open_existing(dir, name, st, failed);
    if (fd < 0) return failed;
    if (!S_ISREG(st.st_mode)) return refuse(fd, rule_failure(EINVAL, kNotRegularFile));
    if (st.st_nlink > 1) return refuse(fd, rule_failure(EMLINK, kHasOtherLinks));
    if (sys::ftruncate(fd, 0) != 0) return refuse(fd, failure_of(Step::kWrite, errno));
    return write_and_close_by(fd, data, deadline);
}

}  // namespace korvel::store
