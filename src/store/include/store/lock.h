// One run at a time per target: an exclusive flock on <base>.lock, held
// as long as the run holds the descriptor the outcome owns. The file is
// private to its owner (0600), so no other account can hold the lock against
// the monitoring runs, and a lock file another account planted is refused,
// not waited on. The functions keep no state: any thread may take a lock,
// each holding its own outcome.
#pragma once

#include <chrono>
#include <string>

#include "base/system_failure.h"
#include "base/unique_fd.h"
#include "store/target.h"

namespace korvel::store {

// How long a run waits for the lock unless KORVEL_LOCK_TIMEOUT says otherwise.
constexpr std::chrono::seconds kDefaultLockTimeout{60};

struct LockOutcome {
    enum Status {
        kLocked,
        kUnlocked,    // the run cannot write the lock's directory (nor the target's files)
        kCannotOpen,  // anything else in the way, a link say: `failure` tells
        kTimedOut,
    } status = kLocked;
    base::SystemFailure failure;  // kCannotOpen; kUnlocked: what was in the way
    base::UniqueFd fd;            // kLocked: the lock is held while this is open
};

// Takes the lock on the target's lock file, polling until `timeout` has
// passed.
LockOutcome lock_target(const store::Target& target, std::chrono::nanoseconds timeout);

// A reader's hold on a target's lock, dropped when `fd` closes.
struct ReaderLock {
    enum Status {
        kHeld,          // held for reading while `fd` is open
        kNone,          // no lock file, one an update would refuse, or no flock: read without it
        kNotPermitted,  // this account may not open the lock file (EACCES, EPERM)
        kBusy,          // another run held it past the wait
        kFailed,        // the process ran short of descriptors or memory: `error`
    } status = kNone;
    int error = 0;  // kFailed
    base::UniqueFd fd;
};

// Locks `lock_file`, walked from `dir`, for reading only when it already
// exists and opens without following a link; it never creates one. Polls
// until `timeout`.
ReaderLock lock_existing(int dir, const std::string& lock_file, std::chrono::nanoseconds timeout);

// The waiting time a KORVEL_LOCK_TIMEOUT value asks for: a decimal number of
// seconds, 0 or more. Anything else (or no value) gives the default.
std::chrono::nanoseconds lock_timeout(const char* setting);

}  // namespace korvel::store
