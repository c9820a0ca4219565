// One run at a time per target: an exclusive flock on <base>.lock, held
// until the process ends. The file is private to its owner (0600), so no
// other account can hold the lock against the monitoring runs, and a lock
// file another account planted is refused, not waited on.
#pragma once

#include <chrono>
#include <string>

namespace korvel {

// How long a run waits for the lock unless KORVEL_LOCK_TIMEOUT says otherwise.
constexpr std::chrono::seconds kDefaultLockTimeout{60};

struct LockOutcome {
    enum Status {
        kLocked,
        kUnlocked,   // the run cannot write the lock's directory (nor the target's files)
        kCannotOpen, // anything else in the way, a link say: `error` or `reason` tells
        kTimedOut,
    } status = kLocked;
    int error = 0;
    std::string reason;  // kCannotOpen: a rule of ours, in place of the errno's text
};

// Takes the lock on `lock_file`, polling until `timeout` has passed.
LockOutcome lock_target(const std::string& lock_file, std::chrono::nanoseconds timeout);

// A reader's hold on a target's lock: `fd` is -1 when none is held.
struct ReaderLock {
    int fd = -1;
    bool timed_out = false;  // the lock file is there but stayed busy
};

// Locks `lock_file` for reading only when it already exists and opens
// without following a link; it never creates one. Polls until `timeout`.
ReaderLock lock_existing(const std::string& lock_file, std::chrono::nanoseconds timeout);

// Drops the hold, if any.
void release(ReaderLock& lock);

// The waiting time a KORVEL_LOCK_TIMEOUT value asks for: a decimal number of
// seconds, 0 or more. Anything else (or no value) gives the default.
std::chrono::nanoseconds lock_timeout(const char* setting);

}  // namespace korvel
