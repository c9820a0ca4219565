// The picture as the drawing steps share it: the drawing, the few palette
// entries the decorations paint in, and the canvas's geometry. The
// decorations draw over the data, before the image is encoded.
#pragma once

#include <cstdint>

#include "drawing.h"
#include "graph/canvas.h"
#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/graph_values.h"

namespace korvel::graph {

struct Picture {
    Drawing* drawing = nullptr;
    int major_index = 0;       // red: major marks, maximum lines, arrow
    int frame_index = 0;       // the theme's: the data area's frame and ticks
    int grid_index = 0;        // the dotted grid lines
    int text_index = 0;        // the texts
    int percent_index = 0;     // the percentage colour, for its scale
    int percentile_index = 0;  // the 95th percentile's line, with P
    Canvas canvas;
};

// A solid line in a palette entry, or a brushed or dotted one with kBrushInk
// or kDottedInk.
inline void line(const Picture& p, Layer layer, int x1, int y1, int x2, int y2, int ink) {
    add_line(*p.drawing, layer, x1, y1, x2, y2, ink);
}

// Columns to draw: the graph's, and never more than the values hold.
std::size_t drawn_columns(const GraphRequest& r, const GraphValues& g);

// Grid, axis numbers, legend, time marks and labels, maximum lines, the 95th
// percentile's line and arrow; then the title and the key.
void draw_decorations(const Picture& p, const GraphRequest& r, const GraphValues& g,
                      const GraphStyle& style);

}  // namespace korvel::graph
