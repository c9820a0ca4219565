// The raster held to libgd: the font's glyphs, the palette's rules, each
// primitive drawn both ways on small pictures (every octant, the edges and
// far beyond them, the brush and the dotted style), and whole graphs on odd
// canvases drawn both ways. Every other graph the graph tests draw is
// compared the same way (graph_fixtures.h); random primitives are the fuzz
// target fuzz_raster's.
#include "raster.h"

#include <gd.h>
#include <gdfonts.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drawing.h"
#include "gd_reference.h"
#include "graph_fixtures.h"
#include "palette.h"
#include "small_font.h"

namespace korvel::graph {
namespace {

// The glyph table is held to libgd's small font pixel by pixel. The four size checks come first
// and stop the test on a mismatch, because the loops below index libgd's data by our constants. An
// offset of 0 means that glyph c is the glyph of byte c, so the two tables need no shift between
// them.
TEST(Raster, FontIsLibgdsSmallFont) {
    const gdFontPtr f = gdFontGetSmall();
    ASSERT_EQ(f->w, kFontWidth);
    ASSERT_EQ(f->h, kFontHeight);
    ASSERT_EQ(f->offset, 0);
    ASSERT_EQ(f->nchars, kFontGlyphs);
    for (int c = 0; c < kFontGlyphs; ++c) {
        for (int row = 0; row < kFontHeight; ++row) {
            for (int column = 0; column < kFontWidth; ++column) {
                // A glyph row is a bit mask whose lowest bit is the leftmost pixel; the shift
                // binds tighter than the &, so bit `column` is brought down before it is tested. A
                // row of 6, binary 110, has ink in columns 1 and 2.
                const bool ours = (glyph_row(static_cast<unsigned char>(c), row) >> column & 1) != 0;
                // libgd keeps one char for each pixel, glyph after glyph and row after row. In
                // this font of 6 by 13, glyph 65, row 2, column 3 is element (65 * 13 + 2) * 6 + 3
                // = 5085, and a value other than 0 is ink.
                const bool libgds = f->data[(c * kFontHeight + row) * kFontWidth + column] != 0;
                ASSERT_EQ(ours, libgds) << "glyph " << c << " row " << row << " column " << column;
            }
        }
    }
}

// Each step on a palette and on a libgd image alike: the index it gives,
// then the whole palette, alpha and transparent entry.
TEST(Raster, PaletteTakesColoursAsLibgdDoes) {
    enum Kind { kAllocate, kResolve, kTransparent };
    struct Step {
        Kind kind;
        Colour colour;
        int index;  // kTransparent's entry
    };
    // Red is i itself, so no two of these colours are alike and an exact match in the full palette
    // has one answer. The range is half open: fill(0, n) makes n steps.
    const auto fill = [](int from, int to) {
        std::vector<Step> steps;
        for (int i = from; i < to; ++i) steps.push_back({kAllocate, {i, 255 - i, (i * 7) % 256}, 0});
        return steps;
    };
    struct Case {
        const char* why;
        std::vector<Step> steps;
    };
    // No case states the index it expects, because libgd gives it as the steps run. The order
    // inside a case matters: each step acts on the palette that the steps before it left.
    std::vector<Case> cases = {
        {"an allocation takes a new entry for a colour already there",
         {{kAllocate, {1, 2, 3}, 0}, {kAllocate, {1, 2, 3}, 0}, {kResolve, {1, 2, 3}, 0}}},
        {"resolving finds the first entry of the colour, else takes a new one",
         {{kAllocate, {9, 9, 9}, 0}, {kAllocate, {5, 5, 5}, 0}, {kAllocate, {5, 5, 5}, 0},
          {kResolve, {5, 5, 5}, 0}, {kResolve, {6, 5, 5}, 0}}},
        {"the transparent entry is passed over",
         {{kAllocate, {5, 5, 5}, 0}, {kTransparent, {}, 0}, {kResolve, {5, 5, 5}, 0},
          {kResolve, {5, 5, 5}, 0}}},
        {"a second transparent entry makes the first opaque again",
         {{kAllocate, {5, 5, 5}, 0}, {kAllocate, {6, 6, 6}, 0}, {kTransparent, {}, 0},
          {kTransparent, {}, 1}, {kResolve, {5, 5, 5}, 0}}},
        {"none transparent leaves the entry's alpha clear, and resolvable",
         {{kAllocate, {5, 5, 5}, 0}, {kTransparent, {}, 0}, {kTransparent, {}, -1},
          {kResolve, {5, 5, 5}, 0}, {kTransparent, {}, 0}, {kAllocate, {7, 7, 7}, 0}}},
    };
    std::vector<Step> full = fill(0, kMaxPaletteEntries);
    full.push_back({kAllocate, {1, 1, 1}, 0});
    // No entry has this colour. By squared distance entry 102, (102, 153, 202), is nearest at 4 +
    // 49 + 4 = 57, just ahead of entry 101, (101, 154, 195), at 62. The step after it asks for
    // entry 7's exact colour.
    full.push_back({kResolve, {100, 160, 200}, 0});
    full.push_back({kResolve, {7, 248, 49}, 0});
    cases.push_back({"a full palette: no new entry, and resolving takes the nearest", full});
    std::vector<Step> full_clear = fill(0, kMaxPaletteEntries);
    full_clear.push_back({kTransparent, {}, 200});
    // This is entry 200's own colour, (200, 55, 120), but that entry is transparent by now.
    // Entries 199 and 201 are both at squared distance 51, so the case also covers a tie, in which
    // libgd keeps the lower index.
    full_clear.push_back({kResolve, {200, 55, 200 * 7 % 256}, 0});
    cases.push_back({"a full palette's nearest is never the transparent entry", full_clear});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Palette ours;
        const GdImage theirs(gdImageCreate(1, 1));
        for (const Step& s : c.steps) {
            if (s.kind == kTransparent) {
                // This step gives no index to compare. What it did shows in the indices of later
                // steps and in the comparison after the loop; an index of -1 leaves no entry
                // transparent.
                set_transparent(ours, s.index);
                gdImageColorTransparent(theirs.im, s.index);
                continue;
            }
            const Colour& k = s.colour;
            // Both sides take the same step, and the first index that differs ends the test: later
            // steps would start from unlike palettes and fail for that reason alone.
            const int want = s.kind == kAllocate ? gdImageColorAllocate(theirs.im, k[0], k[1], k[2])
                                                 : gdImageColorResolve(theirs.im, k[0], k[1], k[2]);
            const int got = s.kind == kAllocate ? allocate_colour(ours, k) : resolve_colour(ours, k);
            ASSERT_EQ(got, want) << k[0] << ", " << k[1] << ", " << k[2];
        }
        Raster r;
        start_raster(r, 1, 1);
        r.palette = ours;
        // The palette is put into a raster of one pixel because picture_difference compares whole
        // pictures. The pixel is copied from libgd's image, so a difference can only come from the
        // palettes.
        r.pixels[0] = static_cast<unsigned char>(gdImagePalettePixel(theirs.im, 0, 0));
        EXPECT_EQ(picture_difference(r, theirs.im), "");
    }
}

// The far end for coordinates. A line from -kLimit to kLimit spans 2^31 - 2, the largest even
// number an int of 32 bits holds, so the subtraction of its ends does not overflow; a limit
// greater by one would.
constexpr int kLimit = (1 << 30) - 1;

// A small picture's operations, added by `draw` after four colours; drawn
// into a raster as the tool draws and kept as a list that libgd draws.
struct PrimitiveCase {
    const char* why;
    int width, height;
    // Called twice for a case, on the direct drawing and on the kept one, so it has to add the
    // same operations each time and carry no state from one call to the next.
    std::function<void(Drawing&)> draw;
};

// One case is drawn three ways: straight into a raster, by libgd from a kept list, and by paint
// from that same list. Both rasters are compared with libgd's picture, so a failure of the second
// check alone points at the list or its replay and not at the primitives.
void expect_as_libgd(const PrimitiveCase& c) {
    SCOPED_TRACE(c.why);
    // The four colours are taken before the case's own operations, so the plain inks 1, 2 and 3 in
    // the cases are black, red and blue, and 0 is the background. Another order here would change
    // what the cases draw.
    const auto make = [&](Drawing& d) {
        take_colour(d, {245, 245, 245});
        take_colour(d, {0, 0, 0});
        take_colour(d, {255, 0, 0});
        take_colour(d, {0, 94, 255});
        c.draw(d);
    };
    Raster raster;
    Drawing direct = start_drawing_into(raster, c.width, c.height);
    make(direct);
    finish_drawing(direct);
    Drawing kept = start_drawing(c.width, c.height, 0);
    make(kept);
    const GdImage libgd = draw_with_libgd(kept);
    EXPECT_EQ(picture_difference(raster, libgd.im), "");
    // The list is painted into a fresh raster, so nothing the direct drawing left there can hide
    // an operation that the list lost.
    Raster replayed;
    paint(kept, replayed);
    EXPECT_EQ(picture_difference(replayed, libgd.im), "") << "the kept list painted";
}

TEST(Raster, PrimitivesAsLibgdDrawsThem) {
    const PrimitiveCase cases[] = {
        {"lines in every octant, and both directions of each", 21, 21,
         [](Drawing& d) {
             // Seen from the centre (10, 10), the first eight ends are 10 steps along one axis and
             // 3 along the other, one in each octant; the last four are the corners, where both
             // distances are 10 and neither axis is the longer.
             const int ends[][2] = {{20, 13}, {20, 7}, {13, 0}, {7, 0}, {0, 7}, {0, 13}, {7, 20},
                                    {13, 20}, {20, 20}, {0, 0}, {20, 0}, {0, 20}};
             int colour = 1;
             for (const auto& e : ends) {
                 add_line(d, Layer::kAxis, 10, 10, e[0], e[1], colour);
                 // The way back is drawn over the way out in the next colour of the cycle 1, 2, 3,
                 // 1. Where the two directions round to different pixels, the first colour stays
                 // visible, so both paths are checked.
                 add_line(d, Layer::kAxis, e[0], e[1], 10, 10, 1 + colour % 3);
                 colour = 1 + colour % 3;
             }
         }},
        {"lines leaving each edge, clipped with libgd's slopes and truncations", 23, 17,
         [](Drawing& d) {
             // This line meets the left edge at y = 5 + 5/7, between two rows, so the pixels near
             // the edge depend on how the slope's product is cut to an int. The rest of the case
             // repeats this at other edges, slopes and distances.
             add_line(d, Layer::kAxis, 5, 5, -37, 11, 1);
             add_line(d, Layer::kAxis, 5, 5, 40, -23, 2);
             add_line(d, Layer::kAxis, 3, 12, 1000003, 7, 3);
             add_line(d, Layer::kAxis, -1000, -999, 1000, 1001, 1);
             add_line(d, Layer::kAxis, -kLimit, 3, kLimit, 9, 2);
             add_line(d, Layer::kAxis, 11, -kLimit, 12, kLimit, 3);
             add_line(d, Layer::kAxis, 30, 2, -9, 14, 1);
             add_line(d, Layer::kAxis, 7, 40, 19, -40, 2);
             add_line(d, Layer::kAxis, -3, -4, 25, 20, 3);
         }},
        {"lines wholly outside, and points in and out", 15, 9,
         [](Drawing& d) {
             add_line(d, Layer::kAxis, -5, -5, -1, 30, 1);
             add_line(d, Layer::kAxis, 16, 3, 40, 3, 2);
             add_line(d, Layer::kAxis, 4, 4, 4, 4, 3);
             add_line(d, Layer::kAxis, -1, 4, -1, 4, 1);
             add_line(d, Layer::kAxis, 3, -kLimit, 3, -kLimit + 5, 2);
         }},
        {"brushed lines: the pixel above each, at the top and bottom edges, none before a brush",
         19, 13,
         [](Drawing& d) {
             add_line(d, Layer::kOut, 0, 5, 18, 5, kBrushInk);
             choose_brush(d, {0, 94, 255});
             // Brushed ink also paints the pixel above each point. This line starts in row 0,
             // where that pixel would be in row -1, while the next one runs along row 12, the last
             // of the 13.
             add_line(d, Layer::kOut, 0, 0, 18, 3, kBrushInk);
             add_line(d, Layer::kOut, 2, 12, 16, 12, kBrushInk);
             add_line(d, Layer::kOut, 4, 1, 6, 11, kBrushInk);
             add_line(d, Layer::kOut, 9, 13, 9, -3, kBrushInk);
             choose_brush(d, {12, 34, 56});
             add_line(d, Layer::kOut, 18, 0, -5, 12, kBrushInk);
         }},
        {"dotted lines keep the pattern's place from line to line, clipped pixels not counted",
         25, 15,
         [](Drawing& d) {
             // Dotted ink before a dotted style is chosen: libgd draws no styled pixel while an
             // image has no style, and the raster has to leave this row empty too.
             add_line(d, Layer::kAxis, 0, 0, 24, 0, kDottedInk);
             choose_dotted(d, 1);
             add_line(d, Layer::kAxis, 0, 2, 24, 2, kDottedInk);
             add_line(d, Layer::kAxis, 0, 3, 23, 3, kDottedInk);
             add_line(d, Layer::kAxis, 5, 0, 5, 14, kDottedInk);
             // Of the 38 pixels from -7 to 30, 7 fall off the left and 6 off the right, so the
             // pattern moves on by the 25 inside. Counting all 38 would shift the dots of the line
             // after it.
             add_line(d, Layer::kAxis, -7, 6, 30, 6, kDottedInk);
             add_line(d, Layer::kAxis, 2, 14, 22, 4, kDottedInk);
             // Setting a style in libgd also starts its pattern from the first element again, so
             // the place reached by the earlier lines must not carry over to this colour.
             choose_dotted(d, 2);
             add_line(d, Layer::kAxis, 24, 8, 0, 8, kDottedInk);
             add_line(d, Layer::kAxis, 20, 14, 20, -kLimit, kDottedInk);
         }},
        {"rectangles: a pixel, a row, a column, two rows, corners either way, over the edges",
         24, 18,
         [](Drawing& d) {
             add_rectangle(d, Layer::kFrame, 2, 2, 2, 2, 1);
             add_rectangle(d, Layer::kFrame, 4, 1, 12, 1, 2);
             add_rectangle(d, Layer::kFrame, 1, 4, 1, 12, 3);
             add_rectangle(d, Layer::kFrame, 14, 3, 20, 4, 1);
             add_rectangle(d, Layer::kFrame, 20, 15, 14, 7, 2);
             add_rectangle(d, Layer::kFrame, -3, 9, 8, 30, 3);
             choose_dotted(d, 1);
             add_rectangle(d, Layer::kFrame, 3, 5, 11, 16, kDottedInk);
             // This single dotted pixel is outside and leaves no ink. The next rectangle, wholly
             // inside, is what shows whether the pattern's place moved here as it does in libgd.
             add_rectangle(d, Layer::kFrame, -4, -4, -4, -4, kDottedInk);
             add_rectangle(d, Layer::kFrame, 6, 7, 9, 10, kDottedInk);
             choose_brush(d, {1, 2, 3});
             add_rectangle(d, Layer::kFrame, 15, 0, 22, 5, kBrushInk);
         }},
        {"filled rectangles: kept to the picture, corners either way, a pixel outside", 20, 14,
         [](Drawing& d) {
             add_filled_rectangle(d, Layer::kKey, 2, 2, 6, 8, 1);
             add_filled_rectangle(d, Layer::kKey, 18, 12, 10, 3, 2);
             add_filled_rectangle(d, Layer::kKey, -5, -5, 1, 20, 3);
             add_filled_rectangle(d, Layer::kKey, 25, 3, 25, 3, 1);
             add_filled_rectangle(d, Layer::kKey, 7, 10, 7, 10, 2);
             choose_dotted(d, 3);
             // In a dotted fill the order in which pixels are visited decides which of them get
             // ink, so the fill must go through its 9 columns and 4 rows in libgd's order.
             add_filled_rectangle(d, Layer::kKey, 8, 1, 16, 4, kDottedInk);
             add_filled_rectangle(d, Layer::kKey, -9, 0, -9, 0, kDottedInk);
             add_filled_rectangle(d, Layer::kKey, 8, 6, 16, 9, kDottedInk);
         }},
        {"texts across and upright, over every edge, stopping at a NUL", 70, 60,
         [](Drawing& d) {
             add_text(d, Layer::kAxis, -4, -5, "Bits per Second", 1);
             // Six glyphs of 6 pixels reach from column 40 to 75 and their 13 rows from 52 to 64,
             // past both the right edge at 69 and the bottom at 59.
             add_text(d, Layer::kAxis, 40, 52, "0.0 k%", 2);
             add_text_up(d, Layer::kLegend, 8, 57, "Bytes/s", 1);
             add_text_up(d, Layer::kLegend, 60, 3, "upright", 3);
             add_text_up(d, Layer::kLegend, -6, 70, "edge", 2);
             // The explicit length keeps the NUL and the "cd" after it in the string; built from
             // the literal alone it would already end at "ab" and the case would test nothing.
             add_text(d, Layer::kTitle, 3, 20, std::string("ab\0cd", 5), 3);
         }},
        {"every byte value's glyph, across and upright", 6 * 64 + 2, 13 * 4 + 6 * 64 + 4,
         [](Drawing& d) {
             for (int line = 0; line < 4; ++line) {
                 std::string text;
                 // The four lines hold the bytes 1 to 64, 65 to 128, 129 to 192 and 193 to 255.
                 // Byte 0 is left out because it would end the text.
                 for (int c = 1 + line * 64; c < 65 + line * 64 && c < 256; ++c) text += static_cast<char>(c);
                 add_text(d, Layer::kAxis, 1, 13 * line, text, 1 + line % 3);
                 // The upright copies start at row 13 * 4 + 6 * 64 = 436 and climb 384 pixels, to
                 // row 53, just below the four lines across, so the two sets do not overlap.
                 // Columns 14 apart leave one pixel between glyphs 13 high.
                 add_text_up(d, Layer::kLegend, 1 + 14 * line, 13 * 4 + 6 * 64, text, 1 + line % 3);
             }
         }},
        {"a transparent background; a brush and a key square of its colour get entries of their own",
         12, 8,
         [](Drawing& d) {
             make_transparent(d, 0);
             choose_brush(d, {245, 245, 245});
             add_line(d, Layer::kOut, 0, 4, 11, 4, kBrushInk);
             const int square = find_colour(d, {245, 245, 245});
             add_filled_rectangle(d, Layer::kKey, 1, 6, 3, 7, square);
             choose_brush(d, {0, 94, 255});
             add_line(d, Layer::kOut, 0, 7, 11, 1, kBrushInk);
         }},
    };
    for (const PrimitiveCase& c : cases) expect_as_libgd(c);
}

// Whole graphs through render_graph, each compared with libgd's drawing of
// the same operations and libgd's encoding of it by draw_png.
TEST(Raster, OddGraphsAsLibgdDrawsThem) {
    struct Case {
        const char* why;
        std::function<void(GraphRequest&, GraphStyle&)> change;
        // The number of columns in the values given to varied_columns. A case that changes
        // r.columns has to state the same number here, since nothing derives one from the other.
        int columns = 400;
    };
    const Colour grey{245, 245, 245};
    const Case cases[] = {
        {"the day graph as a run draws it", [](GraphRequest&, GraphStyle&) {}},
        {"one column", [](GraphRequest& r, GraphStyle&) { r.columns = 1; }, 1},
        {"two columns, xscale 3: gaps between the area's lines",
         [](GraphRequest& r, GraphStyle&) {
             r.columns = 2;
             r.xscale = 3;
         },
         2},
        {"xscale 0.3 and yscale 2.5: many columns on one pixel column",
         [](GraphRequest& r, GraphStyle&) {
             // 400 columns at 0.3 cover 120 pixels, so three or four of them fall on one pixel
             // column and the order of drawing decides what remains visible there.
             r.xscale = 0.3;
             r.yscale = 2.5;
         }},
        {"yscale 0.37 and growright",
         [](GraphRequest& r, GraphStyle&) {
             r.yscale = 0.37;
             r.newest_at_right = true;
         }},
        {"S 4", [](GraphRequest&, GraphStyle& s) { s.scale = 4; }},
        {"-t: transparent", [](GraphRequest&, GraphStyle& s) { s.transparent = true; }},
        {"-b -a -i: no border, arrow or in series",
         [](GraphRequest&, GraphStyle& s) {
             s.border = false;
             s.arrow = false;
             s.in_series = false;
         }},
        {"-o, and graph i: no out series, no peaks",
         [](GraphRequest& r, GraphStyle& s) {
             s.out_series = false;
             r.peaks = false;
         }},
        {"the percentage, a title and a key",
         [](GraphRequest&, GraphStyle& s) {
             s.percentage = true;
             s.title = "pört7 – café";
             s.key = true;
         }},
        {"a key on a canvas too narrow for one entry",
         [](GraphRequest& r, GraphStyle& s) {
             r.columns = 12;
             s.key = true;
             s.title = "a title far wider than the canvas it is drawn on";
         },
         12},
        {"every colour the background's, transparent",
         [grey](GraphRequest&, GraphStyle& s) {
             // Each series has the colour of the transparent entry, which resolving passes over.
             // Reusing that entry would make the series vanish with the background.
             s.in_area = s.out_line = s.in_peak = s.out_peak = s.percent_line = grey;
             s.transparent = true;
             s.percentage = true;
             s.key = true;
         }},
        {"every colour black",
         [](GraphRequest&, GraphStyle& s) {
             s.in_area = s.out_line = s.in_peak = s.out_peak = s.percent_line = {0, 0, 0};
             s.percentage = true;
         }},
        {"no data area and no ticks",
         [](GraphRequest& r, GraphStyle&) {
             r.data_height = 0;
             r.tick_intervals = 0;
         }},
        {"ten thousand ticks", [](GraphRequest& r, GraphStyle&) { r.tick_intervals = 10'000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest r = day_request();
        GraphStyle s;
        s.legends = default_legends(1);
        // The defaults are set before the case's change, so the change has the last word.
        c.change(r, s);
        const Drawn d(r, varied_columns(c.columns), s);
        ASSERT_NE(d.png.im, nullptr);
    }
}

}  // namespace
}  // namespace korvel::graph
