// Writing over what stands at a name instead of replacing it: a character
// device or a FIFO (the caller's /dev/null, a pipe to a reader), and the
// fallback for a directory that refuses new files, which rewrites the run's
// own regular file. Nothing is created, and no link is followed.
#pragma once

#include <string>
#include <string_view>
#include <optional>

#include "base/system_failure.h"

namespace korvel::base {

// Writes `data` to the device or FIFO `name` in `dir`, whose lstat said it
// is of the type `type` (S_IFCHR or S_IFIFO). A FIFO without a reader fails
// at once.
std::optional<SystemFailure> write_to_node(int dir, const std::string& name, mode_t type,
                                           std::string_view data);

// Rewrites the regular file `name` in `dir` with `data`, truncating it only
// once it is known to be a regular file with no other links.
std::optional<SystemFailure> rewrite_in_place(int dir, const std::string& name,
                                              std::string_view data);

}  // namespace korvel::base
