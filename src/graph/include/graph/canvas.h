// A graph's geometry and the limits of its drawing: the margins around the
// data area, where a column or a value lands in pixels, the whole image's
// size, and the one check that refuses a graph too costly to draw.
#pragma once

#include <cmath>
#include <cstdint>

#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/key_figures.h"

namespace korvel::graph {

// The largest graph drawn: past these the canvas alone costs gigabytes and
// minutes, and libgd cannot encode a PNG wider than a million pixels.
constexpr int kMaxCanvasSide = 1'000'000;  // pixels, width or height
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 28;
constexpr int32_t kMaxColumns = 1'000'000;
// Each column draws lines the canvas's height, each tick of the axis a line
// its width: past these the lines alone take minutes on any canvas.
constexpr int64_t kMaxColumnPixels = int64_t{1} << 28;  // columns x canvas height
constexpr int64_t kMaxTickPixels = int64_t{1} << 28;    // (tick intervals + 1) x canvas width

// A title adds one line of text, of this many rows, above everything else;
// a key one or more below.
constexpr int kTextLineRows = 16;

struct Canvas {
    double xscale = 1;
    double yscale = 1;
    double data_width = 0;   // maxx x xscale
    double data_height = 0;  // maxy x yscale
    int32_t growright = 0;
    double frame_top = 0;  // the data area's top row: 14, under the title line if any
    int title_top = 0;     // top row of the title's text, with a title
    int key_top = 0;       // top row of the key's first line, with a key
    int width = 0;  // the whole image: data area, margins, percentage scale
    int height = 0;  // the same, and the title and key lines
};

// `figures`: the texts of the key's figures, whose widths may take the key
// onto more lines.
Canvas canvas_of(const GraphRequest& request, const GraphStyle& style,
                 const KeyFigures& figures = {});

// A coordinate is kept to half of int's range, so a line's own differences
// (libgd's rules take them in int) cannot overflow.
constexpr int kCoordLimit = (1 << 30) - 1;
// The data area's left edge when xscale is 1.
constexpr double kFrameLeft = 81;

// A computed coordinate as the drawing takes it: truncated toward zero,
// NaN 0, saturated at ±kCoordLimit. Inline, as every column takes several.
inline int coord(double v) {
    if (std::isnan(v)) return 0;
    if (v >= kCoordLimit) return kCoordLimit;
    if (v <= -kCoordLimit) return -kCoordLimit;
    return static_cast<int>(v);  // in range: truncates toward zero
}

// Pixel column of column number x (fractions and negatives occur).
inline int xpos(const Canvas& c, double x) {
    if (c.growright == 0) return coord(x * c.xscale + kFrameLeft);
    return coord((c.data_width + kFrameLeft) - x * c.xscale);
}

// Pixel row of a height v in value units (0 the baseline).
inline int ypos(const Canvas& c, double v) {
    return coord((c.data_height + c.frame_top) - v * c.yscale);
}

// False when the graph's canvas (as drawn, and as scaled for the file), its
// number of columns, or the lines its columns or ticks draw across the
// canvas are past the limits.
bool within_drawing_limits(const GraphRequest& request, const GraphStyle& style,
                           const KeyFigures& figures = {});

}  // namespace korvel::graph
