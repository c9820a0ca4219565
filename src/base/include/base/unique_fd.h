// A descriptor closed when its owner goes: the walk and the replacements
// hold directories open across several steps and return early on failure.
// AT_FDCWD (negative) is held without being owned.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace korvel::base {

struct UniqueFd {
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : fd(descriptor) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, AT_FDCWD)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, AT_FDCWD);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    void reset(int descriptor = AT_FDCWD) {
        if (fd >= 0) ::close(fd);
        fd = descriptor;
    }
    int fd = AT_FDCWD;
};

}  // namespace korvel::base
