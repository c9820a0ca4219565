// A new file written beside the one it is to replace, so that a rename can
// put it in place whole: readers and crashes meet the old file or the new
// one, never a part. It is made 0600 and takes its final owner, group and
// mode only once written, so no other account can open it in between; it is
// created with O_EXCL (or unnamed), so a link planted at its name is refused.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/system_failure.h"

namespace korvel::base {

// Creates `name` in the directory `dir` (it must not exist yet), writes
// `data`, gives it the attributes of `replaced` (or 0666 less the umask when
// that is null), flushes it to disk when `durable`, and closes it. On a
// failure after the create the new file is removed again.
std::optional<SystemFailure> write_new_file(int dir, const std::string& name,
                                            std::string_view data, const struct stat* replaced,
                                            bool durable);

// Puts `data` in place of `name` in `dir` through an unnamed file, named
// only once complete (under a random name, then renamed over `name`): a run
// killed before leaves nothing. Where the file system or a missing /proc
// refuses that, a named temporary file is used instead.
std::optional<SystemFailure> replace_file(int dir, const std::string& name,
                                          std::string_view data, const struct stat* replaced);

// The owner, group and mode a new file takes: those of `replaced` (the
// owner only as root; the group where the system lets the user give it),
// else 0666 less the umask. Best effort: what cannot be given stays private,
// and a group the file could not be given gets no group rights.
void give_final_attributes(int fd, const struct stat* replaced);

// Whether `name` is one replace_file gives its new files before the rename
// (".korvel-" and twelve random letters or digits): a run killed in
// between leaves it behind.
bool is_temporary_name(std::string_view name);

// Writes all of `data` to fd however the kernel splits it, flushes it to
// disk when `durable`, and closes fd whatever happened.
std::optional<SystemFailure> write_and_close(int fd, std::string_view data, bool durable);

}  // namespace korvel::base
