// Putting an encoded image under its name. It is written to a new file in
// the image's directory and renamed over the image, so a reader or a crash
// never meets half an image, and a link at the image's name is replaced,
// never written through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::graph {

struct ImageFileFailure {
    // kOpen: the image could not be put in place (nothing was changed);
    // kWrite: writing it failed.
    enum Kind { kOpen, kWrite } kind = kOpen;
    int error = 0;                  // errno, when `reason` is null
    const char* reason = nullptr;  // a reason no errno names
};

// Replaces `file` by `data`. Where no new file can be made in the image's
// directory (EACCES, EPERM) but the image exists, the image is overwritten
// in place instead, as long as it is a regular file and not a link.
std::optional<ImageFileFailure> write_image_file(const std::string& file, std::string_view data);

}  // namespace korvel::graph
