// Drawing a computed graph with libgd and writing it as a PNG file.
#pragma once

#include <cstdint>

#include "graph/graph_values.h"
#include "graph/image.h"
#include "korvel/settings.h"
#include "log/history.h"

namespace korvel {

// The largest graph drawn: past these the canvas alone costs gigabytes and
// minutes, and libgd cannot encode a PNG wider than a million pixels.
constexpr int kMaxCanvasSide = 1'000'000;          // pixels, width or height
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 28;
constexpr int32_t kMaxColumns = 1'000'000;

// False when the graph's canvas or its number of columns is past the limits.
bool within_drawing_limits(const ImageArgs& args, int16_t options);

// Draws g and writes args.file. Sets the default legend texts into settings
// when either is unset. Throws Fatal{1} after its message on failure.
void draw_graph(const ImageArgs& args, const GraphValues& g, Settings& settings,
                const Target& target);

}  // namespace korvel
