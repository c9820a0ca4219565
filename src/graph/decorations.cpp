// What is drawn over the data: dotted style, upright legend, vertical axis,
// column marks and labels, maximum lines, the 95th percentile's line and
// arrow, in that order, since later drawing covers earlier; then the title
// and the key in their own lines above and below. Texts use the built-in
// 6 × 13 font.
#include "decorations.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "key.h"
#include "small_font.h"

namespace korvel::graph {

namespace {

// Longest axis number that is drawn; a longer one is cut.
constexpr std::size_t kAxisNumberMax = 29;

constexpr int kLegendX = 8;
constexpr int kLongLegendChars = 16;  // the long text needs this many characters' height
constexpr int kAxisNumberX = 23;
constexpr double kPercentScaleX = 78;  // right of P
constexpr int kKeySquareTop = 3;  // rows below the text's top: beside the small letters
// The 95th percentile's dashes and the gaps between them, in pixels: unlike
// the maximum lines' dots, never taken for the grid.
constexpr int kDash = 5;
constexpr int kDashGap = 3;

constexpr int font_w() { return kFontWidth; }
constexpr int font_h() { return kFontHeight; }

void text(const Picture& p, Layer layer, int x, int y, std::string s, int colour) {
    add_text(*p.drawing, layer, x, y, std::move(s), colour);
}

// A huge tick value or a long prefix of the user's list would not fit.
std::string cut_axis_number(std::string s) {
    if (s.size() > kAxisNumberMax) s.resize(kAxisNumberMax);
    return s;
}

// sprintf into a string of the length it needs, then cut to kAxisNumberMax.
template <typename... Args>
std::string axis_text(const char* format, Args... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string s(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, args...);
    s.resize(s.size() - 1);
    return cut_axis_number(s);
}

std::string axis_number(double v, const std::string& prefix) {
    return axis_text("%6.1f %s", v, prefix.c_str());
}

std::string percent_number(double v) { return axis_text("% 6.1f%%", v); }

void draw_legend(const Picture& p, const GraphRequest& a, const GraphStyle& style) {
    const int w = font_w();
    const Legends legends = style.legends ? *style.legends : default_legends(a.bits);
    const std::string& legend =
        a.data_height < kLongLegendChars * w ? legends.short_text : legends.long_text;
    const int64_t n = static_cast<int64_t>(legend.size());
    const int64_t start = (static_cast<int64_t>(a.data_height) - w * n) / 2;
    add_text_up(*p.drawing, Layer::kLegend, kLegendX, ypos(p.canvas, static_cast<double>(start)),
                legend, p.text_index);
}

void draw_axis(const Picture& p, const GraphRequest& a, const GraphValues& g, bool percentage) {
    const Canvas& c = p.canvas;
    const int32_t ytics = tick_intervals(a);
    if (ytics < 1) return;  // no tick intervals: nothing to divide the axis by
    const int half_h = font_h() / 2;
    for (int64_t i = 0; i <= ytics; ++i) {
        const double v = static_cast<double>(i * a.data_height / ytics);
        const int row = ypos(c, v);
        line(p, Layer::kAxis, xpos(c, -2), row, xpos(c, 1), row, p.frame_index);
        line(p, Layer::kAxis, xpos(c, static_cast<double>(a.columns) + 2), row,
             xpos(c, static_cast<double>(a.columns) - 1), row, p.frame_index);
        line(p, Layer::kAxis, xpos(c, 0), row, xpos(c, a.columns), row, kDottedInk);

        const int text_row = ypos(c, v + half_h);
        text(p, Layer::kAxis, kAxisNumberX, text_row,
             axis_number(static_cast<double>(i) * g.tick_value, g.unit_prefix), p.text_index);
        if (percentage) {
            const double pct = 100.0 / ytics * static_cast<double>(i);
            text(p, Layer::kAxis, coord(c.data_width + kPercentScaleX), text_row,
                 percent_number(pct), p.percent_index);
        }
    }
}

void draw_columns(const Picture& p, const GraphRequest& a, const GraphValues& g,
                  std::size_t cols) {
    const Canvas& c = p.canvas;
    const int w = font_w();
    for (std::size_t x = 0; x < cols; ++x) {
        const int64_t f = g.columns[x].mark;
        const int col = xpos(c, static_cast<double>(x));
        if (f != 0) {
            line(p, Layer::kMarks, col, ypos(c, -2), col, ypos(c, 1), p.frame_index);
            line(p, Layer::kMarks, col, ypos(c, 0), col, ypos(c, a.data_height), kDottedInk);
        }
        if (x < g.labels.size() && !g.labels[x].empty()) {
            const std::string& label = g.labels[x];
            const int64_t left = col - (w * static_cast<int64_t>(label.size())) / 2;
            text(p, Layer::kMarks, coord(static_cast<double>(left)), ypos(c, -4), label,
                 p.text_index);
        }
        if (f & kMarkMajor) {
            line(p, Layer::kMarks, col, ypos(c, 0), col, ypos(c, a.data_height), p.major_index);
        }
    }
}

void draw_maximum(const Picture& p, const GraphRequest& a, const GraphValues& g, int64_t m) {
    const Canvas& c = p.canvas;
    const int top = ypos(c, a.data_height);
    // The level is not truncated to whole value units before it is mapped.
    const int row = ypos(c, static_cast<double>(m) / g.top_value * a.data_height);
    if (row <= top) return;  // at or above the top edge
    choose_dotted(*p.drawing, p.major_index);
    line(p, Layer::kMaximum, xpos(c, 0), row, xpos(c, a.columns), row, kDottedInk);
}

// Dashed across the data area at the level of the 95th, left to right, kept
// to the canvas; not drawn where the level is off the data area (a hand-made
// log's negative rates).
void draw_percentile(const Picture& p, const GraphRequest& a, const GraphValues& g) {
    if (!g.percentile_level) return;
    const Canvas& c = p.canvas;
    const int row = ypos(c, *g.percentile_level / g.top_value * a.data_height);
    const int top = ypos(c, a.data_height);
    const int baseline = ypos(c, 0);
    if (row < std::min(top, baseline) || row > std::max(top, baseline)) return;
    const int64_t edge = xpos(c, 0);
    const int64_t other = xpos(c, a.columns);
    const int64_t left = std::max<int64_t>(std::min(edge, other), 0);
    const int64_t right = std::min<int64_t>(std::max(edge, other), c.width - 1);
    for (int64_t x = left; x <= right; x += kDash + kDashGap) {
        line(p, Layer::kPercentile, static_cast<int>(x), row,
             static_cast<int>(std::min<int64_t>(x + kDash - 1, right)), row, p.percentile_index);
    }
}

// The characters of `s` that fit whole between x and `right`.
std::string fitting(const std::string& s, int x, int right) {
    const int room = (right - x) / font_w();
    if (room <= 0) return std::string();
    return s.substr(0, std::min(s.size(), static_cast<std::size_t>(room)));
}

// Centred on the canvas; a title too wide starts at the inset and is cut.
void draw_title(const Picture& p, const std::string& title) {
    const int width = p.canvas.width;
    const std::string shown = fitting(title, kTextLineInset, width - kTextLineInset);
    const int64_t centred = (width - int64_t{font_w()} * static_cast<int64_t>(shown.size())) / 2;
    const int x = static_cast<int>(std::max<int64_t>(centred, kTextLineInset));
    text(p, Layer::kTitle, x, p.canvas.title_top, shown, p.text_index);
}

// Each entry where the layout puts it; a text wider than its line is cut.
void draw_key(const Picture& p, const GraphRequest& a, const GraphStyle& style,
              const KeyFigures& figures) {
    const Canvas& c = p.canvas;
    const int right = c.width - kTextLineInset;
    const KeyLayout key = key_layout(a, style, figures, c.width);
    for (const KeyEntry& e : key.entries) {
        const int y = c.key_top + e.line * kTextLineRows;
        int text_x = e.x;
        if (e.square) {
            // An entry of exactly that colour that is not the transparent
            // one, as a brush finds its colour.
            const int index = find_colour(*p.drawing, e.colour);
            if (index < 0) return;
            add_filled_rectangle(*p.drawing, Layer::kKey, e.x, y + kKeySquareTop,
                                 e.x + kKeySquare - 1, y + kKeySquareTop + kKeySquare - 1, index);
            text_x = e.x + kKeySquare + kKeyGap;
        }
        text(p, Layer::kKey, text_x, y, fitting(e.text, text_x, right), p.text_index);
    }
}

void draw_arrow(const Picture& p) {
    const Canvas& c = p.canvas;
    struct Stroke {
        double x, from, to;
    };
    static constexpr Stroke kArrow[] = {
        {2, 3, -3}, {1, 3, -3}, {0, 2, -2}, {-1, 1, -1}, {-2, 1, -1}, {-3, 0, 0},
    };
    for (const Stroke& s : kArrow) {
        const int col = xpos(c, s.x);
        line(p, Layer::kArrow, col, ypos(c, s.from), col, ypos(c, s.to), p.major_index);
    }
}

}  // namespace

std::size_t drawn_columns(const GraphRequest& a, const GraphValues& g) {
    return std::min(g.columns.size(), static_cast<std::size_t>(std::max<int32_t>(a.columns, 0)));
}

void draw_decorations(const Picture& p, const GraphRequest& args, const GraphValues& g,
                      const GraphStyle& style) {
    const std::size_t columns = drawn_columns(args, g);
    choose_dotted(*p.drawing, p.grid_index);
    draw_legend(p, args, style);
    draw_axis(p, args, g, style.percentage);
    draw_columns(p, args, g, columns);
    draw_maximum(p, args, g, g.in_limit);
    draw_maximum(p, args, g, g.out_limit);
    draw_percentile(p, args, g);
    if (style.arrow) draw_arrow(p);
    if (!style.title.empty()) draw_title(p, style.title);
    if (has_key(style)) draw_key(p, args, style, g.key);
}

}  // namespace korvel::graph
