// Writing over what stands at a name instead of replacing it: a character
// device or a FIFO (the caller's /dev/null, a pipe to a reader), and the
// fallback for a directory that refuses new files, which rewrites the run's
// own regular file. Nothing is created, no link is followed, and no write
// waits longer than a fixed limit for the other end. No state is kept: any
// thread may call these, each with its own descriptors.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/system_failure.h"

namespace korvel::store {

// The longest a whole in-place write may take: a reader that stops reading
// holds the run, and the target's lock with it, no longer than this.
inline constexpr std::chrono::milliseconds kInPlaceWriteLimit{10000};

// Writes `data` to the device or FIFO `name` in `dir`, whose lstat said it
// is of the type `type` (S_IFCHR or S_IFIFO). What is opened must still be
// of that type and owned by root or the run's user. A FIFO without a reader
// fails at once; a write not done within `limit` fails as timed out.
std::optional<base::SystemFailure> write_to_node(
    int dir, const std::string& name, mode_t type, std::string_view data,
    std::chrono::milliseconds limit = kInPlaceWriteLimit);

// Rewrites the regular file `name` in `dir` with `data`, truncating it only
// once it is known to be a regular file with no other links, within
// kInPlaceWriteLimit.
std::optional<base::SystemFailure> rewrite_in_place(int dir, const std::string& name,
                                                    std::string_view data);

}  // namespace korvel::store
