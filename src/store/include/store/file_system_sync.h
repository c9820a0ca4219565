// Flushing to disk what a group of runs wrote: a whole file system at once
// (syncfs), where the kernel reports that flush's write errors, else each
// file's data and each directory on their own. No state is kept: any thread
// may call these.
#pragma once

#include <optional>

#include "base/system_failure.h"

namespace korvel::store {

// Whether syncfs reports the write errors of what it flushed: Linux 5.8 and
// later. Before, it says nothing of them, so a flush that lost data would
// pass for one that did not.
bool file_system_sync_reports_errors();

// Flushes the file system that holds `fd`. A failure with ENOSYS means the
// kernel has no syncfs.
std::optional<base::SystemFailure> sync_file_system(int fd);

// Flushes the data of the file `fd` (fdatasync).
std::optional<base::SystemFailure> sync_file_data(int fd);

// Flushes the directory `dir` (any descriptor of it, O_PATH too), so that
// the renames in it last.
std::optional<base::SystemFailure> sync_directory(int dir);

}  // namespace korvel::store
