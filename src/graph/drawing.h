// One graph's picture as the drawing operations that make it, in the order
// they are drawn, with the palette they paint in. The drawing steps
// (render.cpp, decorations.cpp) add them; where they go is the back end's:
// painted at once into a raster for a PNG (raster.h), or kept as a list
// that the SVG writer (svg_writer.h) or a test draws afterwards. A new
// element of a graph is a few operations added here, and both show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palette.h"
#include "raster.h"

namespace korvel::graph {

// What an operation is part of. The SVG writer makes one element of each
// layer and colour, in the order they first appear; the raster ignores it.
enum class Layer : uint8_t {
    kBorder,
    kInPeak,
    kInArea,
    kPercent,
    kOutPeak,
    kOut,
    kFrame,
    kAxis,     // ticks, grid lines and the numbers of the vertical axis
    kLegend,
    kMarks,    // the columns' marks, their grid lines and time labels
    kMaximum,  // the lines of the configured maxima
    kPercentile,  // the 95th percentile's dashed line
    kArrow,
    kTitle,
    kKey,
};

struct DrawOp {
    enum Kind : uint8_t {
        kLine,
        kRectangle,        // outline
        kFilledRectangle,
        kText,             // across, from the cell's top left corner (x1, y1)
        kTextUp,           // upright, from the first cell's bottom left corner (x1, y1)
        // Palette steps, as libgd takes them: `ink` is the entry they gave,
        // x1, y1 and x2 the red, green and blue asked for.
        kAllocate,         // a new entry
        kResolve,          // an entry of exactly that colour, or a new one
        kTransparent,      // `ink` becomes the transparent entry
        kBrush,            // brushed lines paint `ink`, as a 1 x 2 brush
        kDotted,           // dotted lines paint `ink` on one pixel in three
    };
    Kind kind = kLine;
    Layer layer = Layer::kBorder;
    // Lines and rectangles: a palette entry, kBrushInk or kDottedInk; texts
    // a palette entry.
    int ink = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t text = 0;  // texts: its index in Drawing::texts
};

struct Drawing {
    int width = 0;
    int height = 0;
    Palette palette;  // as the palette steps left it
    // With a raster, each operation is painted into it as it comes (the
    // palette is the drawing's until the raster takes it, finish_drawing);
    // without one, operations are kept here in order.
    Raster* raster = nullptr;
    std::vector<DrawOp> ops;
    std::vector<std::string> texts;
};

// The pattern of kDotted: `entry`, then two pixels left alone.
DottedStyle dotted_style(int entry);

// A drawing of a picture of width x height, nothing in it yet, kept as a
// list with room for `operations` of them.
Drawing start_drawing(int width, int height, std::size_t operations);
// The same, painted straight into `r`, started at that size (may throw
// std::bad_alloc).
Drawing start_drawing_into(Raster& r, int width, int height);
// A raster drawn into takes the palette the drawing ended with.
void finish_drawing(Drawing& d);

// Palette steps: the entry they gave, -1 when the palette is full.
int take_colour(Drawing& d, const Colour& colour);
int find_colour(Drawing& d, const Colour& colour);
void make_transparent(Drawing& d, int entry);
// Brushed lines from here on paint a 1 x 2 brush of `colour`, entered into
// the palette as libgd enters a brush's colour.
void choose_brush(Drawing& d, const Colour& colour);
// Dotted lines from here on paint `entry`, the pattern started afresh.
void choose_dotted(Drawing& d, int entry);

void add_line(Drawing& d, Layer layer, int x1, int y1, int x2, int y2, int ink);
void add_rectangle(Drawing& d, Layer layer, int x1, int y1, int x2, int y2, int ink);
void add_filled_rectangle(Drawing& d, Layer layer, int x1, int y1, int x2, int y2, int ink);
void add_text(Drawing& d, Layer layer, int x, int y, std::string text, int colour);
void add_text_up(Drawing& d, Layer layer, int x, int y, std::string text, int colour);

}  // namespace korvel::graph
