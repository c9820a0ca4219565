// An 8-bit palette picture and the primitives a graph is drawn with, written
// straight into its rows: lines solid, brushed or dotted, rectangles, the
// font's glyphs across and upright. Each follows libgd's rules to the pixel
// (its clipping at the picture's edges, its line stepping, where its brush
// and its dotted style paint), so the picture is the one libgd would draw.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "palette.h"

namespace korvel::graph {

struct DrawOp;
struct Drawing;

// What a line paints other than a palette entry: the chosen brush, or the
// dotted style.
constexpr int kBrushInk = -3;
constexpr int kDottedInk = -2;

// A dotted style's entry that leaves its pixel as it is.
constexpr int kLeaveAlone = -1;
constexpr int kMaxStyleLength = 8;

// The pattern a dotted line paints, one entry a pixel, over and over: a
// palette entry or kLeaveAlone.
struct DottedStyle {
    std::array<int, kMaxStyleLength> entries{};
    int length = 0;
};

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // palette entries, row after row
    Palette palette;
    // What the brushed and dotted lines paint, as the drawing chose them: a
    // 1 x 2 brush of one palette entry (none: -1), a style and where the
    // next dotted pixel is in it. A line keeps the style's place for the next.
    int brush = -1;
    DottedStyle style;
    int style_position = 0;
};

// A picture of width x height pixels, all entry 0, nothing chosen. May throw
// std::bad_alloc.
void start_raster(Raster& r, int width, int height);

// The next dotted pixel takes the style's first entry.
void set_style(Raster& r, const DottedStyle& style);

// Coordinates are within ±(2^30 - 1), as canvas.h's coord() gives them, so
// no difference of two overflows. Pixels outside the picture are left out.
void draw_pixel(Raster& r, int x, int y, int ink);
void draw_line(Raster& r, int x1, int y1, int x2, int y2, int ink);
// An outline one pixel wide, corners in any order.
void draw_rectangle(Raster& r, int x1, int y1, int x2, int y2, int ink);
void fill_rectangle(Raster& r, int x1, int y1, int x2, int y2, int ink);
// One glyph a byte, up to the first NUL: across from the first cell's top
// left corner (x, y); upright reading upwards, the first cell in columns
// x to x + 12 and rows y - 5 to y, each next one 6 rows higher.
void draw_text(Raster& r, int x, int y, std::string_view text, int colour);
void draw_text_up(Raster& r, int x, int y, std::string_view text, int colour);

// Paints one drawing operation (its text, for a text); a palette step
// changes nothing but the brush or the dotted style.
void paint_op(Raster& r, const DrawOp& op, std::string_view text);
// Paints a kept list of operations onto a new picture of its size and
// palette. May throw std::bad_alloc.
void paint(const Drawing& d, Raster& r);

// --- General helpers: the line geometry both back ends share -------------

// Clips a line to a picture of width x height as libgd does before it draws
// one (its slopes and truncations included); false when nothing is left.
bool clip_line(int& x1, int& y1, int& x2, int& y2, int width, int height);

// A filled rectangle's pixels as libgd fills them: corners put in order and
// kept to the picture; false when none is left.
bool filled_area(int& x1, int& y1, int& x2, int& y2, int width, int height);

// The lines libgd draws a rectangle's outline with, corners in any order;
// a rectangle of one pixel is that pixel's line.
template <typename Line>
void rectangle_lines(int x1, int y1, int x2, int y2, Line&& line) {
    if (y2 < y1) std::swap(y1, y2);
    if (x2 < x1) std::swap(x1, x2);
    if (x1 == x2 || y1 == y2) {
        line(x1, y1, x2, y2);
        return;
    }
    line(x1, y1, x2, y1);
    line(x1, y2, x2, y2);
    line(x1, y1 + 1, x1, y2 - 1);
    line(x2, y1 + 1, x2, y2 - 1);
}

// Calls plot(x, y) for each pixel of a clipped line, in libgd's order:
// top to bottom or left to right, Bresenham's steps between the ends.
template <typename Plot>
void step_line(int x1, int y1, int x2, int y2, Plot&& plot) {
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    if (dx == 0) {
        for (int y = std::min(y1, y2), end = std::max(y1, y2); y <= end; ++y) plot(x1, y);
        return;
    }
    if (dy == 0) {
        for (int x = std::min(x1, x2), end = std::max(x1, x2); x <= end; ++x) plot(x, y1);
        return;
    }
    if (dy <= dx) {
        // From the left end; y moves towards the other end's.
        const bool from_first = x1 <= x2;
        int x = from_first ? x1 : x2;
        int y = from_first ? y1 : y2;
        const int end = from_first ? x2 : x1;
        const int y_step = (from_first ? y2 - y1 : y1 - y2) > 0 ? 1 : -1;
        int d = 2 * dy - dx;
        plot(x, y);
        while (x < end) {
            ++x;
            if (d < 0) {
                d += 2 * dy;
            } else {
                y += y_step;
                d += 2 * (dy - dx);
            }
            plot(x, y);
        }
        return;
    }
    // From the top end; x moves towards the other end's.
    const bool from_first = y1 <= y2;
    int x = from_first ? x1 : x2;
    int y = from_first ? y1 : y2;
    const int end = from_first ? y2 : y1;
    const int x_step = (from_first ? x2 - x1 : x1 - x2) > 0 ? 1 : -1;
    int d = 2 * dx - dy;
    plot(x, y);
    while (y < end) {
        ++y;
        if (d < 0) {
            d += 2 * dx;
        } else {
            x += x_step;
            d += 2 * (dx - dy);
        }
        plot(x, y);
    }
}

}  // namespace korvel::graph
