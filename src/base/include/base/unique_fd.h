// A descriptor closed when its owner goes: the walk and the replacements
// hold directories open across several steps and return early on failure.
// AT_FDCWD (negative) and a borrowed descriptor (a run's directory, handed
// to a walk as its start) are held without being owned.
// A value is used by one thread at a time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/sys.h"

namespace korvel::base {

struct UniqueFd {
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : fd(descriptor) {}
    UniqueFd(UniqueFd&& other) noexcept
        : fd(std::exchange(other.fd, AT_FDCWD)), owned(std::exchange(other.owned, true)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, AT_FDCWD);
            owned = std::exchange(other.owned, true);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    // Holds `descriptor`, which its owner keeps open for as long as this lives.
    static UniqueFd borrow(int descriptor) {
        UniqueFd held(descriptor);
        held.owned = false;
        return held;
    }
    void reset(int descriptor = AT_FDCWD) {
        if (fd >= 0 && owned) sys::close(fd);
        fd = descriptor;
        owned = true;
    }
    int fd = AT_FDCWD;
    bool owned = true;  // false: borrowed, never closed here
};

}  // namespace korvel::base
