// A target for the library tests: its base name walked from the working
// directory (an absolute one from "/"), and the umask the process has,
// which the tool reads once at start-up.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "store/target.h"

namespace korvel::testing {

inline store::Target target_here(const std::string& base_name) {
    return store::Target{base::UniqueFd(AT_FDCWD), base_name};
}

inline mode_t umask_of_process() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace korvel::testing
