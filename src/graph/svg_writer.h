// The SVG back end: one graph's kept drawing written as an SVG 1.1 document
// of the same picture, the data and grid as a few paths, the texts as text.
#pragma once

#include <string>

#include "drawing.h"

namespace korvel::graph {

// Replaces `svg` with the document of `d`: its picture's size in the view
// box, `scale` times that as its width and height. May throw std::bad_alloc.
void write_svg(const Drawing& d, int scale, std::string& svg);

}  // namespace korvel::graph
