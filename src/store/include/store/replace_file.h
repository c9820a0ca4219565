// A new file written beside the one it is to replace, so that a rename can
// put it in place whole: readers and crashes meet the old file or the new
// one, never a part. It is made 0600 and takes its final owner, group and
// mode only once written, so no other account can open it in between; it is
// created with O_EXCL (or unnamed), so a link planted at its name is refused.
// Whether and when it is flushed to disk is the caller's: the log's durable
// protocol is store/log_replacement's. The umask is the one the process read
// at start-up, passed in. The functions keep no state: any thread may call
// them.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/system_failure.h"

namespace korvel::store {

// Creates `name` in the directory `dir` (it must not exist yet), writes
// `data` and gives it the attributes of `replaced` (or 0666 less `umask`
// when that is null). Returns the descriptor, still open and not flushed,
// or -1 with `failed` set; on a failure after the create the new file is
// removed again.
int create_written_file(int dir, const std::string& name, std::string_view data,
                        const struct stat* replaced, mode_t umask,
                        std::optional<base::SystemFailure>& failed);

// create_written_file, then closes it.
std::optional<base::SystemFailure> write_new_file(int dir, const std::string& name,
                                                  std::string_view data,
                                                  const struct stat* replaced, mode_t umask);

// Puts `data` in place of `name` in `dir` through an unnamed file, named
// only once complete (under a random name, then renamed over `name`): a run
// killed before leaves nothing. Where the file system or a missing /proc
// refuses that, a named temporary file is used instead.
std::optional<base::SystemFailure> replace_file(int dir, const std::string& name,
                                                std::string_view data, const struct stat* replaced,
                                                mode_t umask);

// The owner, group and mode a new file takes: those of `replaced` (the
// owner only as root; the group where the system lets the user give it),
// else 0666 less `umask`. Best effort: what cannot be given stays private,
// and a group the file could not be given gets no group rights.
void give_final_attributes(int fd, const struct stat* replaced, mode_t umask);

// Whether `name` is one replace_file gives its new files before the rename
// (".korvel-" and twelve random letters or digits): a run killed in
// between leaves it behind.
bool is_temporary_name(std::string_view name);

// Links `from` (in `from_dir`, with linkat's `flags`) under a fresh name of
// that form in `dir`. A name that is taken is never used, so no other
// account can have made the one returned. 0 with the name in `fresh`, or
// the errno.
int link_under_fresh_name(int from_dir, const char* from, int dir, int flags, std::string& fresh);

// The umask of the process, read once at start-up (reading it means
// setting it, which is for a single thread to do).
mode_t read_process_umask();

}  // namespace korvel::store
