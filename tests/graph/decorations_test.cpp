// Legend, vertical axis, column marks and labels, maximum lines and arrow,
// the title and the key, checked on the decoded PNG of an otherwise empty
// 400 × 100 day graph. Texts are checked glyph by glyph against libgd's
// small font (6 × 13).
#include "decorations.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "graph/render.h"
#include "graph_fixtures.h"
#include "png_image.h"
#include "png_text.h"
#include "store/output_file.h"
#include "target_here.h"

namespace korvel::graph {
namespace {

using testing::PngImage;
using testing::RGB;
using testing::Skip;
using testing::expect_text;

constexpr RGB kBackground{245, 245, 245};
constexpr RGB kBlack{0, 0, 0};
constexpr RGB kRed{255, 0, 0};
constexpr RGB kOutp{239, 159, 79};
constexpr RGB kIn{0, 235, 12};
constexpr RGB kOut{0, 94, 255};
constexpr RGB kInm{0, 166, 33};
constexpr RGB kOutm{255, 0, 255};

// No data; the limits at the top value so that no maximum line is drawn.
GraphValues empty(int columns = 400) {
    GraphValues g = flat(columns, 0, 0, 0, 0, 0);
    g.unit_prefix = "k";
    return g;
}

// Tick rows v = i × maxy / ytics; black at column 79 (xpos(-2)) and 483
// (xpos(402)) exactly there, and axis numbers only when there are ticks.
TEST(Decorations, TickRows) {
    struct Case {
        int ytics;
        std::vector<int> rows;
        const char* why;
    } const cases[] = {
        {4, {114, 89, 64, 39, 14}, "v = 0, 25, 50, 75, 100"},
        {3, {114, 81, 48, 14}, "v = 0, 33, 66, 100 by integer division"},
        {1, {114, 14}, "the two ends"},
        {0, {}, "ytics 0: nothing, no division by zero"},
        {-2, {}, "negative: nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.tick_intervals = c.ytics;
        GraphStyle s;
        s.arrow = false;
        const Drawn drawn(a, empty(), s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        for (int y = 10; y <= 118; ++y) {
            const bool tick = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
            EXPECT_EQ(png.at(79, y) == kBlack, tick) << "left, row " << y;
            EXPECT_EQ(png.at(483, y) == kBlack, tick) << "right, row " << y;
        }
        const int numbers = png.count(22, 2, 78, 132, kBlack);
        EXPECT_EQ(numbers > 0, !c.rows.empty()) << "axis number pixels: " << numbers;
    }
}

// "%6.1f %s" of i × 250 with "k" at (23, ypos(v + 6)); with the percentage
// also "% 6.1f%%" of i × 25 at trunc(400 + 78) in the percentage colour.
TEST(Decorations, AxisNumbers) {
    GraphStyle s;
    s.percentage = true;
    const Drawn drawn(day_request(), empty(), s);
    const PngImage& png = drawn.png;
    ASSERT_NE(png.im, nullptr);
    const struct {
        int top;
        const char* left;
        const char* right;
    } rows[] = {
        {108, "   0.0 k", "   0.0%"}, {83, " 250.0 k", "  25.0%"}, {58, " 500.0 k", "  50.0%"},
        {33, " 750.0 k", "  75.0%"},  {8, "1000.0 k", " 100.0%"},
    };
    for (const auto& r : rows) {
        expect_text(png, 23, r.top, r.left, kBlack);
        expect_text(png, 478, r.top, r.right, kOutp);
    }
}

// A unit prefix of 40 characters: only 29 characters of "   0.0 <prefix>"
// are drawn, the last at columns 191..196; nothing from column 197 on.
TEST(Decorations, AxisNumberCutTo29) {
    GraphValues g = empty();
    g.unit_prefix = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    GraphRequest a = day_request();
    a.tick_intervals = 1;
    GraphStyle s;
    s.arrow = false;
    const Drawn drawn(a, g, s);
    const PngImage& png = drawn.png;
    ASSERT_NE(png.im, nullptr);
    const std::string cut = ("   0.0 " + g.unit_prefix).substr(0, 29);
    // The baseline row and the frame's left side are black as well.
    const Skip frame = [](int x, int y) { return (y == 114 && x >= 79) || x == 81; };
    expect_text(png, 23, 108, cut, kBlack, false, frame);
    EXPECT_EQ(png.count(197, 108, 260, 113, kBlack) + png.count(197, 115, 260, 120, kBlack), 0);
}

// The legend is upright at x = 8 from row ypos((maxy − 6n) / 2) upward: the
// long text from a data area 16 characters high, else the short one.
TEST(Decorations, Legend) {
    struct Case {
        int32_t maxy;
        Legends legends;
        std::string text;
        int bottom;
        const char* why;
    } const cases[] = {
        {96, default_legends(0), "Bytes per Second", 110,
         "maxy 96 = 16 × 6: long text, s = 0, rows 110..15"},
        {95, default_legends(0), "Bytes/s", 83, "below 96: short text, s = 26, rows 83..42"},
        {95, default_legends(1), "Bits/s", 80, "bits: s = (95 - 36) / 2 = 29"},
        {100, {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"}, "abcdefghijklmnopqrst", 124,
         "20 characters: s = -10, rows 124..5, beyond the data area"},
        {100, default_legends(0), "Bytes per Second", 112, "maxy 100: the long text, s = 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.data_height = c.maxy;
        GraphStyle s;
        s.legends = c.legends;
        const Drawn drawn(a, empty(), s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        expect_text(png, 8, c.bottom, c.text, kBlack, true);
        const int top = c.bottom - 6 * static_cast<int>(c.text.size()) + 1;
        EXPECT_EQ(png.count(8, 2, 20, top - 1, kBlack), 0) << "above the text";
        EXPECT_EQ(png.count(8, c.bottom + 1, 20, gdImageSY(png.im) - 3, kBlack), 0)
            << "below the text";
    }
}

// A dotted line paints one pixel of three; the ticks take 79..82 and 480..483.
TEST(Decorations, GridLineDotted) {
    GraphStyle s;
    const Drawn drawn(day_request(), empty(), s);
    const PngImage& png = drawn.png;
    ASSERT_NE(png.im, nullptr);
    std::vector<int> black;
    for (int x = 83; x <= 479; ++x) {
        const RGB p = png.at(x, 89);
        if (p == kBlack)
            black.push_back(x);
        else
            EXPECT_EQ(p, kBackground) << x;
    }
    ASSERT_GE(black.size(), 132u);  // 397 pixels
    for (std::size_t i = 1; i < black.size(); ++i) EXPECT_EQ(black[i] - black[i - 1], 3);
}

// Column 10 at pixel 91: tick rows 113..116 (ypos(1) to ypos(-2)), a dotted
// line rows 14..114, a solid red line over it for a major mark.
TEST(Decorations, ColumnMarks) {
    struct Case {
        int64_t mark;
        bool tick;
        int red;  // red pixels in rows 15..113
        const char* why;
    } const cases[] = {
        {0, false, 0, "no mark"},
        {kMarkMinor, true, 0, "ordinary mark"},
        {kMarkMajor, true, 99, "major mark"},
        {kMarkMinor | kMarkMajor, true, 99, "both bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphValues g = empty();
        g.columns[10].mark = c.mark;
        GraphRequest a = day_request();
        a.tick_intervals = 1;  // no grid rows crossing the column
        GraphStyle s;
        const Drawn drawn(a, g, s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        EXPECT_EQ(png.at(91, 116) == kBlack, c.tick);
        EXPECT_EQ(png.at(91, 115) == kBlack, c.tick);
        EXPECT_EQ(png.count(91, 15, 91, 113, kRed), c.red);
        const int black = png.count(91, 15, 91, 113, kBlack);
        if (c.mark == kMarkMinor) {
            EXPECT_GE(black, 32) << "dotted: one of three";
            EXPECT_LE(black, 36);
        } else {
            EXPECT_EQ(black, 0);
        }
    }
}

// A label is centred under its column, its top at ypos(-4) = 118, drawn
// whatever the mark.
TEST(Decorations, TimeLabels) {
    struct Case {
        std::size_t column;
        std::string label;
        int32_t growright;
        int x;
        const char* why;
    } const cases[] = {
        {20, "12", 0, 95, "xpos(20) = 101, minus 12 / 2"},
        {20, "Week 23", 0, 80, "101 - 42 / 2"},
        {20, "12", 1, 455, "growright: xpos(20) = 481 - 20 = 461, minus 6"},
        {0, "0", 0, 78, "column 0: 81 - 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphValues g = empty();
        g.labels[c.column] = c.label;
        GraphRequest a = day_request();
        a.newest_at_right = c.growright;
        GraphStyle s;
        s.arrow = false;
        const Drawn drawn(a, g, s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        expect_text(png, c.x, 118, c.label, kBlack);
    }
}

// row = trunc(114 − m / 1000 × 100): a red dotted line when below row 14.
TEST(Decorations, MaximumLines) {
    struct Case {
        int64_t vi, vo;
        std::vector<int> rows;
        const char* why;
    } const cases[] = {
        {0, 1000, {114}, "in limit 0: on the baseline"},
        {1000, 1000, {}, "both at the top value: the top edge, no line"},
        {500, 250, {64, 89}, "both drawn"},
        {333,
         2000,
         {80},
         "80.7 truncates to 80 (the height is not truncated first); above the top: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphValues g = empty();
        g.in_limit = c.vi;
        g.out_limit = c.vo;
        GraphStyle s;
        s.arrow = false;
        const Drawn drawn(day_request(), g, s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        for (int y = 2; y <= 132; ++y) {
            const int red = png.count(81, y, 481, y, kRed);
            const bool line = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
            if (line) {
                EXPECT_GE(red, 133) << "row " << y;
                EXPECT_LE(red, 134) << "row " << y;
            } else {
                EXPECT_EQ(red, 0) << "row " << y;
            }
        }
    }
}

// The 95th's line: dashes of 5 pixels 3 apart from the data area's left
// edge, 81, to its right, 481 (the last dash 481 alone), on the row of its
// level as the maximum lines' (not truncated to whole units first), in its
// own colour; the same pixels with growright; none without a level or with
// one below the baseline.
TEST(Decorations, PercentileLine) {
    constexpr RGB kPercentile{255, 128, 0};
    struct Case {
        std::optional<double> level;
        bool growright;
        int row;  // -1: no line
        const char* why;
    } const cases[] = {
        {500, false, 64, "half the top value 1000: row 114 - 50"},
        {333, false, 80, "33.3 units: 80.7 truncates to 80"},
        {1000, false, 14, "at the top value: on the frame's top edge"},
        {0, true, 114, "an idle span: on the baseline; growright the same pixels"},
        {std::nullopt, false, -1, "no P, or no data in the span"},
        {-10, false, -1, "below the baseline: not drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphValues g = empty();
        g.percentile_level = c.level;
        GraphRequest a = day_request();
        a.newest_at_right = c.growright;
        GraphStyle s;
        s.arrow = false;
        if (c.level) s.percentile = log::PercentileMode::kMax;
        const Drawn drawn(a, g, s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        for (int y = 0; y < gdImageSY(png.im) - 16; ++y) {
            const int dashes = png.count(0, y, 499, y, kPercentile);
            EXPECT_EQ(dashes, y == c.row ? 50 * 5 + 1 : 0) << "row " << y;
        }
        if (c.row < 0) continue;
        for (int x = 81; x <= 481; ++x) {
            EXPECT_EQ(png.at(x, c.row) == kPercentile, (x - 81) % 8 < 5) << "column " << x;
        }
    }
}

// The key's figures: the 95th after a square of its line's colour, the
// totals and the stamp as their text alone, in the text's colour; P alone
// makes a key line too.
TEST(Decorations, KeyFigures) {
    constexpr RGB kPercentile{255, 128, 0};
    const KeyFigures figures{1000, "95th: 8.00 kbit/s", "in 1.23 TB, out 456 GB over the span",
                             "drawn 2026-01-01 14:55 CET, newest sample 14:50"};
    struct Case {
        bool key, totals, stamp;
        int height;
        int p95_x, p95_top;
        const char* why;
    } const cases[] = {
        {true, true, true, 183, 293, 135,
         "after the four series (out peak ends at 281); the totals below it, then the stamp"},
        {false, false, false, 151, 81, 135, "P alone: one line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphValues g = empty();
        g.percentile_level = 1000 * 8;
        g.key = figures;
        GraphStyle s;
        s.key = c.key;
        s.percentile = log::PercentileMode::kIn;
        s.totals = c.totals;
        s.stamp = c.stamp;
        const Drawn drawn(day_request(), g, s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        ASSERT_EQ(gdImageSY(png.im), c.height);
        const int top = c.p95_top + 3;
        EXPECT_EQ(png.count(c.p95_x, top, c.p95_x + 6, top + 6, kPercentile), 49);
        expect_text(png, c.p95_x + 11, c.p95_top, figures.percentile_text, kBlack);
        if (c.totals) expect_text(png, 81, 151, figures.totals_text, kBlack);
        if (c.stamp) expect_text(png, 81, 167, figures.stamp_text, kBlack);
    }
}

// The arrowhead's columns and rows; growright mirrors it at column 481.
TEST(Decorations, Arrow) {
    struct Stroke {
        int x, from, to;
    };
    const std::vector<Stroke> left{{83, 111, 117}, {82, 111, 117}, {81, 112, 116},
                                   {80, 113, 115}, {79, 113, 115}, {78, 114, 114}};
    const std::vector<Stroke> right{{479, 111, 117}, {480, 111, 117}, {481, 112, 116},
                                    {482, 113, 115}, {483, 113, 115}, {484, 114, 114}};
    struct Case {
        int32_t growright;
        bool arrow;
        int x1;  // block of columns x1..x1 + 7 checked
        std::vector<Stroke> strokes;
        const char* why;
    } const cases[] = {
        {0, true, 77, left, "pointing left from column 0"},
        {1, true, 477, right, "growright: tip at trunc(400 + 81 + 3)"},
        {0, false, 77, {}, "-a: none"},
        {1, false, 477, {}, "-a with growright: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.newest_at_right = c.growright;
        GraphStyle s;
        s.arrow = c.arrow;
        const Drawn drawn(a, empty(), s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        for (int x = c.x1; x <= c.x1 + 7; ++x) {
            for (int y = 108; y <= 120; ++y) {
                bool in = false;
                for (const Stroke& st : c.strokes) in |= st.x == x && y >= st.from && y <= st.to;
                EXPECT_EQ(png.at(x, y) == kRed, in) << "(" << x << ", " << y << ")";
            }
        }
    }
}

// The title line: 16 rows above everything else, the text's top at row 4,
// centred on the canvas, cut to the characters that fit 8 pixels inside
// each edge ((W − 16) / 6 of them). Everything below moves down 16 rows.
TEST(Decorations, Title) {
    const std::string long_title(98, 'x');
    struct Case {
        int32_t maxx;
        bool percentage;
        std::string title;
        int x;
        std::string shown;
        const char* why;
    } const cases[] = {
        {400, false, "Traffic", 229, "Traffic", "(500 - 7 x 6) / 2"},
        {400, true, "Traffic", 244, "Traffic", "(530 - 42) / 2: the percentage scale widens it"},
        {30, false, "eighteen charsxxxx", 11, "eighteen charsxxxx", "W 130: (130 - 108) / 2"},
        {30, false, "a title of 25 characters.", 8, "a title of 25 chara",
         "W 130: (130 - 16) / 6 = 19 characters fit"},
        {400, false, long_title, 10, std::string(80, 'x'),
         "98 characters: 80 fit, centred at (500 - 480) / 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.columns = c.maxx;
        GraphStyle s;
        s.percentage = c.percentage;
        s.title = c.title;
        const Drawn drawn(a, empty(c.maxx), s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        const int width = gdImageSX(png.im);
        EXPECT_EQ(gdImageSY(png.im), 135 + 16);
        expect_text(png, c.x, 4, c.shown, kBlack);
        const int end = c.x + 6 * static_cast<int>(c.shown.size());
        EXPECT_EQ(png.count(2, 2, c.x - 1, 17, kBlack) + png.count(end, 2, width - 3, 17, kBlack),
                  0)
            << "nothing else in the title line";
    }
}

// Under a title the graph is the same, 16 rows lower: the frame's top edge
// at row 30, the top axis number at 24, the labels at 134, the arrow's tip
// at row 130, the border at the new bottom.
TEST(Decorations, TitleMovesTheGraphDown) {
    GraphValues g = empty();
    g.labels[20] = "12";
    GraphStyle s;
    s.title = "t";
    const Drawn drawn(day_request(), g, s);
    const PngImage& png = drawn.png;
    ASSERT_NE(png.im, nullptr);
    EXPECT_EQ(png.at(300, 30), kBlack);
    EXPECT_EQ(png.at(300, 14), kBackground);
    expect_text(png, 23, 24, "1000.0 k", kBlack);
    expect_text(png, 95, 134, "12", kBlack);
    EXPECT_EQ(png.at(78, 130), kRed);
    EXPECT_EQ(png.at(250, 150), (RGB{100, 100, 100}));
    EXPECT_EQ(png.at(250, 134), kBackground) << "the old bottom edge is gone";
}

// The key: for each entry a 7 × 7 square in the series' colour 3 rows below
// the line's top, and the name 11 pixels right of the square's left edge.
// The key lines are the last 16 rows each; positions as in key_test.cpp.
TEST(Decorations, Key) {
    struct Entry {
        int x;
        int line_top;
        std::string name;
        RGB colour;
    };
    struct Case {
        int32_t maxx;
        bool percentage;
        std::string title;
        int height;
        std::vector<Entry> entries;
        const char* why;
    } const cases[] = {
        {400, false, "", 151,
         {{81, 135, "in", kIn}, {116, 135, "out", kOut}, {157, 135, "in peak", kInm},
          {222, 135, "out peak", kOutm}},
         "graph p: four entries in the line under the graph"},
        {400, false, "t", 167,
         {{81, 151, "in", kIn}, {116, 151, "out", kOut}, {157, 151, "in peak", kInm},
          {222, 151, "out peak", kOutm}},
         "with a title: one line more above, the key 16 rows lower"},
        {100, true, "", 167,
         {{81, 135, "in", kIn}, {116, 135, "out", kOut}, {157, 135, "in peak", kInm},
          {81, 151, "out peak", kOutm}, {152, 151, "percent", kOutp}},
         "W 230: out peak and percent on a second line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.columns = c.maxx;
        GraphStyle s;
        s.percentage = c.percentage;
        s.title = c.title;
        s.key = true;
        const Drawn drawn(a, empty(c.maxx), s);
        const PngImage& png = drawn.png;
        ASSERT_NE(png.im, nullptr);
        ASSERT_EQ(gdImageSY(png.im), c.height);
        for (const Entry& e : c.entries) {
            SCOPED_TRACE(e.name);
            const int top = e.line_top + 3;
            EXPECT_EQ(png.count(e.x, top, e.x + 6, top + 6, e.colour), 49);
            EXPECT_EQ(png.count(e.x - 1, top - 1, e.x + 7, top + 7, e.colour), 49) << "7 x 7 only";
            expect_text(png, e.x + 11, e.line_top, e.name, kBlack);
        }
        const Entry& last = c.entries.back();
        const int end = last.x + 11 + 6 * static_cast<int>(last.name.size());
        const int width = gdImageSX(png.im);
        EXPECT_EQ(png.count(end, last.line_top, width - 3, c.height - 3, kBackground),
                  (width - 2 - end) * (c.height - 2 - last.line_top))
            << "nothing after the last entry";
    }
}

// A key square's colour is an opaque palette entry even where the same
// colour is the transparent background's, as the series' own line is.
TEST(Decorations, KeySquareIsNeverTransparent) {
    GraphRequest a = day_request();
    a.peaks = false;
    GraphStyle s;
    s.transparent = true;
    s.out_line = {245, 245, 245};
    s.key = true;
    const Drawn drawn(a, empty(), s);
    const PngImage& png = drawn.png;
    ASSERT_NE(png.im, nullptr);
    const int transparent = gdImageGetTransparent(png.im);
    ASSERT_GE(transparent, 0);
    EXPECT_EQ(gdImageGetPixel(png.im, 116, 138), gdImageGetPixel(png.im, 300, 113))
        << "the out square in the out line's entry";
    EXPECT_NE(gdImageGetPixel(png.im, 116, 138), transparent);
    EXPECT_EQ(gdImageGetPixel(png.im, 300, 60), transparent) << "the background stays so";
    expect_text(png, 127, 135, "out", kBlack);
}

}  // namespace
}  // namespace korvel::graph
