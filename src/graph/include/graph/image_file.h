// Putting an encoded image under its name. A regular file there is replaced
// through a new file renamed over it, so a reader or a crash never meets
// half an image; a character device or FIFO (the caller's /dev/null) is
// written where it is; nothing else is ever replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/system_failure.h"

namespace korvel::graph {

// Replaces `file` by `data`. A trusted link at its name is followed, an
// untrusted one refused; a name that is one of the target `base_name`'s own
// files is refused. Where no new file can be made in the image's directory
// (EACCES, EPERM) but the image exists, it is rewritten in place instead,
// as long as it is a regular file with no other links. A failure at a
// write, fsync or close step is a failed write; at any other step the image
// could not be put in place, and nothing was changed.
std::optional<base::SystemFailure> write_image_file(const std::string& file,
                                                    std::string_view data,
                                                    const std::string& base_name = "");

}  // namespace korvel::graph
