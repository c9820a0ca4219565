// The run holds the descriptor until it returns, and the kernel drops the
// lock with it, or when the process ends however it ends; the file itself is
// never removed (removing it would let two runs lock two different files).
// The wait polls
// a non-blocking flock against the monotonic clock: no signal handlers, and
// a lock someone holds for ever costs a run a bounded time. The lock file
// is looked up as the target's other files are, never through a link at its
// own name, and refused when another account could use it against the run.
#include "store/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "base/path_walk.h"
#include "base/sys.h"
#include "base/system_failure.h"

namespace korvel::store {

namespace sys = base::sys;

namespace {

constexpr mode_t kLockMode = 0600;
constexpr mode_t kPermissionBits = 0777;
constexpr std::chrono::microseconds kFirstPoll{500};
constexpr std::chrono::microseconds kLongestPoll{20000};
// A setting beyond this (about 31 years) is taken as this: chrono must not overflow.
constexpr double kLongestTimeoutSeconds = 1e9;

LockOutcome outcome(LockOutcome::Status status, base::SystemFailure failure = {}) {
    LockOutcome out;
    out.status = status;
    out.failure = std::move(failure);
    return out;
}

LockOutcome cannot_open(base::Step step, int error) {
    return outcome(LockOutcome::kCannotOpen, base::SystemFailure{step, error, ""});
}

// A run that could not write the lock's directory could not change the
// target's files either: it may go on unlocked. Any other run must lock.
bool directory_not_writable(const base::Located& where, int error) {
    if (error == EROFS) return true;
    return sys::faccessat(where.dir.fd, ".", W_OK, AT_EACCESS) != 0;
}

// Why the opened lock file `st` must not be used, if it must not: a device
// or FIFO, a second name for another file, or another account's file that
// could be held against the run.
std::optional<base::SystemFailure> refusal(const base::Located& where, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return base::rule_failure(EINVAL, base::kNotRegularFile);
    if (st.st_nlink > 1) return base::rule_failure(EMLINK, base::kHasOtherLinks);
    if (st.st_uid == ::geteuid() || st.st_uid == 0) return std::nullopt;
    struct stat dir {};
    if (base::stat_directory(where, dir) && st.st_uid == dir.st_uid) return std::nullopt;
    return base::rule_failure(EPERM, base::kOwnedByAnotherAccount);
}

// A lock file an older version made 0666 is made private, if it is ours.
void make_private(int fd, const struct stat& st) {
    if (st.st_uid != ::geteuid()) return;
    if ((st.st_mode & kPermissionBits & ~kLockMode) != 0) (void)sys::fchmod(fd, kLockMode);
}

enum class Poll { kTaken, kTimedOut, kNoFlock };

// Polls a non-blocking flock of `operation` until it is taken or `timeout`
// has passed; kNoFlock, with errno set, for a file system without flock.
Poll poll_flock(int fd, int operation, std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::chrono::microseconds poll = kFirstPoll;
    for (;;) {
        if (sys::flock(fd, operation | LOCK_NB) == 0) return Poll::kTaken;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Poll::kNoFlock;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Poll::kTimedOut;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(poll, deadline - now));
        poll = std::min(poll * 2, kLongestPoll);
    }
}

}  // namespace

LockOutcome lock_target(const Target& target, std::chrono::nanoseconds timeout) {
    // Every check comes before the wait, so a refused lock fails at once.
    const base::Located where = base::locate(target.dir.fd, file_name(target, TargetFile::kLock));
    if (where.failure) return outcome(LockOutcome::kCannotOpen, *where.failure);
    base::UniqueFd fd(sys::openat(where.dir.fd, where.name.c_str(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                  kLockMode));
    if (fd.fd < 0) {
        const int error = errno;
        if (directory_not_writable(where, error)) {
            return outcome(LockOutcome::kUnlocked,
                           base::SystemFailure{base::Step::kOpen, error, ""});
        }
        return cannot_open(base::Step::kOpen, error);
    }
    struct stat st {};
    if (sys::fstat(fd.fd, &st) != 0) return cannot_open(base::Step::kStat, errno);
    if (std::optional<base::SystemFailure> refused = refusal(where, st)) {
        return outcome(LockOutcome::kCannotOpen, std::move(*refused));
    }
    make_private(fd.fd, st);

    switch (poll_flock(fd.fd, LOCK_EX, timeout)) {
        case Poll::kTaken: {
            LockOutcome locked = outcome(LockOutcome::kLocked);
            locked.fd = std::move(fd);
            return locked;
        }
        case Poll::kTimedOut: return outcome(LockOutcome::kTimedOut);
        case Poll::kNoFlock: break;
    }
    // A file system without flock: the run goes on unlocked, as it always has.
    return outcome(LockOutcome::kUnlocked, base::SystemFailure{base::Step::kOpen, errno, ""});
}

// Shared, so checks never wait for one another, only for an update. A lock
// file this account may not write is opened read-only: flock needs no more.
// It is looked up and judged as an update's lock is; one that must not be
// used is not waited for, and the files are read without it.
ReaderLock lock_existing(int dir, const std::string& lock_file, std::chrono::nanoseconds timeout) {
    ReaderLock lock;
    const auto without = [&lock](ReaderLock::Status status, int error) {
        lock.status = base::is_shortage(error) ? ReaderLock::kFailed : status;
        lock.error = error;
        return std::move(lock);
    };
    const base::Located where = base::locate(dir, lock_file);
    if (where.failure) return without(ReaderLock::kNone, where.failure->error);
    const char* name = where.name.c_str();
    base::UniqueFd fd(
        sys::openat(where.dir.fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0 && errno == EACCES) {
        fd.reset(sys::openat(where.dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }
    if (fd.fd < 0) {
        const int error = errno;
        const bool refused = error == EACCES || error == EPERM;
        return without(refused ? ReaderLock::kNotPermitted : ReaderLock::kNone, error);
    }
    struct stat st {};
    if (sys::fstat(fd.fd, &st) != 0) return without(ReaderLock::kNone, errno);
    if (refusal(where, st)) return without(ReaderLock::kNone, 0);
    switch (poll_flock(fd.fd, LOCK_SH, timeout)) {
        case Poll::kTaken:
            lock.status = ReaderLock::kHeld;
            lock.fd = std::move(fd);
            return lock;
        case Poll::kTimedOut: return without(ReaderLock::kBusy, 0);
        case Poll::kNoFlock: return without(ReaderLock::kNone, errno);
    }
    return lock;
}

std::chrono::nanoseconds lock_timeout(const char* setting) {
    if (setting == nullptr || *setting == '\0') return kDefaultLockTimeout;
    char* end = nullptr;
    const double seconds = std::strtod(setting, &end);
    if (*end != '\0' || !(seconds >= 0) || !std::isfinite(seconds)) return kDefaultLockTimeout;
    const double limited = std::min(seconds, kLongestTimeoutSeconds);
    return std::chrono::nanoseconds(static_cast<int64_t>(limited * 1e9));
}

}  // namespace korvel::store
