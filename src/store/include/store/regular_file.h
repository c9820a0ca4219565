// Reading one of a target's files (its log, its billing store) by the rules
// every reader of them follows: the name walked from the run's directory, a
// link at its last component never followed, only a regular file read and
// never one another account planted, opened so that a FIFO cannot hold the
// run, its size known before the first read, and nothing past a limit. The
// bytes go straight into the caller's storage, which a log's fast load
// lays out itself. A RegularFile is used by one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "base/system_failure.h"
#include "base/unique_fd.h"

namespace korvel::store {

// An opened regular file and what has been read of it.
struct RegularFile {
    base::UniqueFd fd;
    struct stat st {};           // its fstat, taken before any read
    std::size_t most_bytes = 0;  // past this, no file of ours: refused
    std::size_t read_so_far = 0;
};

// Opens the file at `path`, walked from `start` (base/path_walk.h), for
// reading. A failure whose error is ENOENT means nothing is there; any other
// means something is there that cannot be read: a link at the name, what is
// no regular file, a planted file, one larger than `most_bytes`.
std::optional<base::SystemFailure> open_regular_file(int start, const std::string& path,
                                                     std::size_t most_bytes, RegularFile& file);

// Reads what comes next into [into, into + room): `got` bytes, 0 at the
// end. A read that fails, or that takes the file past its most_bytes, is
// the failure returned.
std::optional<base::SystemFailure> read_some(RegularFile& file, char* into, std::size_t room,
                                             std::size_t& got);

// The rest of the file, appended to `text`, for files read in one piece.
std::optional<base::SystemFailure> read_rest(RegularFile& file, std::string& text);

}  // namespace korvel::store
