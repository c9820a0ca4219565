// The four files that are a target's history and its lock: a file the run
// writes under a name it was given (an image, an export) must never be one
// of them, or the next run would find a PNG where its log was.
#pragma once

#include <string>

#include "base/path_walk.h"

namespace korvel::base {

// Whether `where` (a resolved destination) is <base>.log, .old, .tmp or
// .lock of the target `base_name`: one of those last components, in the
// directory that holds the target's files (compared by device and inode).
bool is_targets_own_file(const Located& where, const std::string& base_name);

}  // namespace korvel::base
