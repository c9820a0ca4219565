// A file another account may have put at a name the run uses: it stands in
// a directory that account may add names to (sticky or not) and is owned by
// an account other than root, the run's own and the directory's owner. What
// it holds and who may read it are that account's choice, so it is never
// loaded, never renamed over, and its owner and mode never pass to a new
// file. Another account's file in a directory it may not change (a service
// account's logs in root's directory) was put there by root or the
// directory's owner, and is the run's to use. Any thread may call these.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "base/system_failure.h"

namespace korvel::store {

// Whether the file `file` (its stat) in the directory `dir` (the
// directory's stat) is planted.
bool is_planted(const struct stat& file, const struct stat& dir);

// The refusal of `file`, in the directory `dir` (a descriptor, O_PATH will
// do, or AT_FDCWD), when it is planted. The directory is looked at only for
// a file of another account.
std::optional<base::SystemFailure> planted_refusal(int dir, const struct stat& file);

}  // namespace korvel::store
