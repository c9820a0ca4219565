// The pixel rules are libgd 2.3's for a palette image drawn one pixel thick:
// a line is clipped to the picture first, then stepped pixel by pixel; the
// 1 x 2 brush paints each pixel and the one above it; the dotted style takes
// one entry per pixel stepped, painted or not, and carries its place from
// one line to the next. A solid vertical line, most of a graph's pixels, is
// written as one run down its column.
#include "raster.h"

#include <utility>

#include "drawing.h"
#include "small_font.h"

namespace korvel::graph {

namespace {

bool inside(const Raster& r, int x, int y) { return x >= 0 && y >= 0 && x < r.width && y < r.height; }

inline void set(Raster& r, int x, int y, int entry) {
    if (inside(r, x, y)) {
        r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)] =
            static_cast<unsigned char>(entry);
    }
}

// libgd's one-dimensional clipping of a line's `a` coordinates to lo..hi,
// moving its `b` coordinates along the slope, with its own truncations.
bool clip_axis(int& a0, int& b0, int& a1, int& b1, int lo, int hi) {
    const auto slope = [&] { return (b1 - b0) / static_cast<double>(a1 - a0); };
    if (a0 < lo) {
        if (a1 < lo) return false;
        const double m = slope();
        b0 -= static_cast<int>(m * (a0 - lo));
        a0 = lo;
        if (a1 > hi) {
            b1 = static_cast<int>(b1 + m * (hi - a1));
            a1 = hi;
        }
        return true;
    }
    if (a0 > hi) {
        if (a1 > hi) return false;
        const double m = slope();
        b0 += static_cast<int>(m * (hi - a0));
        a0 = hi;
        if (a1 < lo) {
            b1 -= static_cast<int>(m * (a1 - lo));
            a1 = lo;
        }
        return true;
    }
    if (a1 > hi) {
        const double m = slope();
        b1 += static_cast<int>(m * (hi - a1));
        a1 = hi;
    } else if (a1 < lo) {
        const double m = slope();
        b1 -= static_cast<int>(m * (a1 - lo));
        a1 = lo;
    }
    return true;
}

void draw_glyph(Raster& r, int x, int y, unsigned char c, int colour) {
    for (int row = 0; row < kFontHeight; ++row) {
        const unsigned bits = glyph_row(c, row);
        for (int column = 0; column < kFontWidth; ++column) {
            if (bits >> column & 1) set(r, x + column, y + row, colour);
        }
    }
}

// The glyph turned a quarter left: its row k is column x + k, its column k
// row y - k.
void draw_glyph_up(Raster& r, int x, int y, unsigned char c, int colour) {
    for (int row = 0; row < kFontHeight; ++row) {
        const unsigned bits = glyph_row(c, row);
        for (int column = 0; column < kFontWidth; ++column) {
            if (bits >> column & 1) set(r, x + row, y - column, colour);
        }
    }
}

// libgd's text stops at a NUL, as a C string does.
std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The dotted style's entry for the next pixel, its place moved on.
int next_in_style(Raster& r) {
    const int entry = r.style.entries[static_cast<std::size_t>(r.style_position)];
    if (++r.style_position >= r.style.length) r.style_position = 0;
    return entry;
}

}  // namespace

void start_raster(Raster& r, int width, int height) {
    r = Raster{};
    r.width = width;
    r.height = height;
    r.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

void set_style(Raster& r, const DottedStyle& style) {
    r.style = style;
    r.style_position = 0;
}

void draw_pixel(Raster& r, int x, int y, int ink) {
    if (ink == kDottedInk) {
        if (r.style.length <= 0) return;
        const int entry = next_in_style(r);
        if (entry >= 0) set(r, x, y, entry);
    } else if (ink == kBrushInk) {
        if (r.brush < 0) return;
        set(r, x, y - 1, r.brush);
        set(r, x, y, r.brush);
    } else if (ink >= 0) {
        set(r, x, y, ink);
    }
}

void draw_line(Raster& r, int x1, int y1, int x2, int y2, int ink) {
    if (!clip_line(x1, y1, x2, y2, r.width, r.height)) return;
    // A line's pixels lie between its ends: with both inside (and, for the
    // brush, the row above them too) no pixel needs its own check.
    const bool inside_all = inside(r, x1, y1) && inside(r, x2, y2);
    const std::size_t w = static_cast<std::size_t>(r.width);
    unsigned char* const pixels = r.pixels.data();
    const auto at = [&](int x, int y) {
        return pixels + static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
    };
    if (ink == kBrushInk) {
        if (r.brush < 0) return;
        const auto brush = static_cast<unsigned char>(r.brush);
        if (inside_all && std::min(y1, y2) >= 1) {
            step_line(x1, y1, x2, y2, [&](int x, int y) {
                unsigned char* p = at(x, y);
                *p = brush;
                *(p - w) = brush;
            });
            return;
        }
        step_line(x1, y1, x2, y2, [&](int x, int y) {
            set(r, x, y - 1, brush);
            set(r, x, y, brush);
        });
    } else if (ink == kDottedInk) {
        if (r.style.length <= 0) return;
        step_line(x1, y1, x2, y2, [&](int x, int y) {
            const int entry = next_in_style(r);
            if (entry >= 0) set(r, x, y, entry);
        });
    } else if (ink < 0) {
        return;
    } else if (x1 == x2 && inside_all) {
        unsigned char* p = at(x1, std::min(y1, y2));
        for (int n = std::abs(y2 - y1); n >= 0; --n, p += w) *p = static_cast<unsigned char>(ink);
    } else if (inside_all) {
        step_line(x1, y1, x2, y2, [&](int x, int y) { *at(x, y) = static_cast<unsigned char>(ink); });
    } else {
        step_line(x1, y1, x2, y2, [&](int x, int y) { set(r, x, y, ink); });
    }
}

void draw_rectangle(Raster& r, int x1, int y1, int x2, int y2, int ink) {
    // libgd sets a one-pixel rectangle's pixel without clipping a line first.
    if (x1 == x2 && y1 == y2) {
        draw_pixel(r, x1, y1, ink);
        return;
    }
    rectangle_lines(x1, y1, x2, y2, [&](int a, int b, int c, int d) { draw_line(r, a, b, c, d, ink); });
}

void fill_rectangle(Raster& r, int x1, int y1, int x2, int y2, int ink) {
    if (x1 == x2 && y1 == y2) {
        draw_pixel(r, x1, y1, ink);
        return;
    }
    if (!filled_area(x1, y1, x2, y2, r.width, r.height)) return;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) draw_pixel(r, x, y, ink);
    }
}

void draw_text(Raster& r, int x, int y, std::string_view text, int colour) {
    for (const char c : up_to_nul(text)) {
        draw_glyph(r, x, y, static_cast<unsigned char>(c), colour);
        x += kFontWidth;
    }
}

void draw_text_up(Raster& r, int x, int y, std::string_view text, int colour) {
    for (const char c : up_to_nul(text)) {
        draw_glyph_up(r, x, y, static_cast<unsigned char>(c), colour);
        y -= kFontWidth;
    }
}

void paint_op(Raster& r, const DrawOp& op, std::string_view text) {
    switch (op.kind) {
        case DrawOp::kLine: draw_line(r, op.x1, op.y1, op.x2, op.y2, op.ink); break;
        case DrawOp::kRectangle: draw_rectangle(r, op.x1, op.y1, op.x2, op.y2, op.ink); break;
        case DrawOp::kFilledRectangle: fill_rectangle(r, op.x1, op.y1, op.x2, op.y2, op.ink); break;
        case DrawOp::kText: draw_text(r, op.x1, op.y1, text, op.ink); break;
        case DrawOp::kTextUp: draw_text_up(r, op.x1, op.y1, text, op.ink); break;
        case DrawOp::kBrush: r.brush = op.ink; break;
        case DrawOp::kDotted: set_style(r, dotted_style(op.ink)); break;
        // The palette itself is the drawing's.
        case DrawOp::kAllocate:
        case DrawOp::kResolve:
        case DrawOp::kTransparent: break;
    }
}

void paint(const Drawing& d, Raster& r) {
    start_raster(r, d.width, d.height);
    r.palette = d.palette;
    for (const DrawOp& op : d.ops) {
        const bool text = op.kind == DrawOp::kText || op.kind == DrawOp::kTextUp;
        paint_op(r, op, text ? std::string_view(d.texts[op.text]) : std::string_view());
    }
}

bool filled_area(int& x1, int& y1, int& x2, int& y2, int width, int height) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    return x1 <= x2 && y1 <= y2;
}

bool clip_line(int& x1, int& y1, int& x2, int& y2, int width, int height) {
    return clip_axis(x1, y1, x2, y2, 0, width - 1) && clip_axis(y1, x1, y2, x2, 0, height - 1);
}

}  // namespace korvel::graph
