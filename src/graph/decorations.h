// The picture as the drawing steps share it: the canvas, the few palette
// indices the decorations paint in, and the column/value -> pixel mapping.
// The decorations draw over the data, before the image is encoded.
#pragma once

#include <gd.h>

#include <cstdint>

#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/graph_values.h"

namespace korvel::graph {

struct Canvas {
    gdImagePtr image = nullptr;
    int major_index = 0;    // red: major marks, maximum lines, arrow
    int grid_index = 0;     // black: frame, ticks, grid and text
    int percent_index = 0;  // the percentage colour, for its scale
    double xscale = 1;
    double yscale = 1;
    double data_width = 0;   // maxx x xscale
    double data_height = 0;  // maxy x yscale
    int32_t growright = 0;
};

// A computed coordinate as libgd takes it: truncated toward zero, NaN 0,
// saturated well inside int so libgd's own differences cannot overflow.
int coord(double v);

// Pixel column of column number x (fractions and negatives occur).
int xpos(const Canvas& c, double x);

// Pixel row of a height v in value units (0 the baseline).
int ypos(const Canvas& c, double v);

// A solid line, or a brushed or dotted one with gdBrushed or gdStyled.
void line(const Canvas& c, int x1, int y1, int x2, int y2, int colour);

// Columns to draw: the graph's, and never more than the values hold.
std::size_t drawn_columns(const GraphRequest& r, const GraphValues& g);

// Grid, axis numbers, legend, time marks and labels, maximum lines and arrow.
void draw_decorations(const Canvas& c, const GraphRequest& r, const GraphValues& g,
                      const GraphStyle& style);

}  // namespace korvel::graph
