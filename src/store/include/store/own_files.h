// The files that are a target's history and its lock (store/target.h): a
// file the run writes under a name it was given (an image, an export) must
// never be one of them, or the next run would find a PNG where its log was.
// A base name must name such files at all: one whose last part is empty,
// "." or ".." would make ".log" or "sub/.log" the log, a name any image may
// take. Any thread may call these.
#pragma once

#include <string>
#include <string_view>

#include "base/path_walk.h"
#include "store/target.h"

namespace korvel::store {

// Whether `name` can be a target's base name: its last part (after the
// last '/') is neither empty, "." nor "..".
bool is_base_name(std::string_view name);

// Whether the destination `d` is one of `target`'s files or their
// temporaries: one of those last components in the directory that holds
// the target's files (compared by device and inode), or, when it exists,
// one of those files itself by device and inode, whatever its name.
bool is_targets_own_file(const base::Destination& d, const Target& target);

}  // namespace korvel::store
