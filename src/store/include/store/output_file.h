// Putting a file the run was asked to write (an image, an export) under its
// name. A regular file there is replaced through a new file renamed over
// it, so a reader or a crash never meets half of it; a character device or
// FIFO (the caller's /dev/null) is written where it is; nothing else is
// ever replaced, and never one of the target's own files. Any thread may
// call it, each with its own values.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/system_failure.h"
#include "store/target.h"

namespace korvel::store {

// Replaces `file`, walked from the target's directory, by `data`. A trusted
// link at its name is followed, an untrusted one refused; a name that is
// one of `target`'s own files is refused, and so is a file another account
// planted (store/planted_file.h). Where no new file can be made in
// the file's directory (EACCES, EPERM) but the file exists, it is rewritten
// in place instead, as long as it is a regular file with no other links. A
// new file gets 0666 less `umask`. A failure at a write, fsync or close
// step is a failed write; at any other step the file could not be put in
// place, and nothing was changed.
std::optional<base::SystemFailure> write_output_file(const Target& target, const std::string& file,
                                                     std::string_view data, mode_t umask);

}  // namespace korvel::store
