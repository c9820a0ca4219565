// A new file written beside the one it is to replace, so that a rename can
// put it in place whole: readers and crashes meet the old file or the new
// one, never a part. The new file is created with O_EXCL, so a link that
// someone planted at its name is refused, never followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::log {

// The step of writing a new file that failed, and its errno.
struct FileFailure {
    enum Step { kCreate, kWrite } step = kCreate;
    int error = 0;
};

// Creates `path`, which must not exist yet, with mode 0666 less the umask,
// gives it the permission bits of `replaced` when that is a regular file
// (and its owner and group when the process runs as root), writes `data`,
// flushes it to disk when `durable`, and closes it. On a failure after the
// create the new file is removed again.
std::optional<FileFailure> write_new_file(const std::string& path, std::string_view data,
                                          const std::string& replaced, bool durable);

// Writes all of `data` to fd however the kernel splits it, flushes it to
// disk when `durable`, and closes fd whatever happened. Returns the errno of
// the first step that failed, or nothing.
std::optional<int> write_and_close(int fd, std::string_view data, bool durable);

}  // namespace korvel::log
