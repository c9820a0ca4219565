// Canvas, palette, border, data series and frame, checked on the decoded
// PNG of render_graph's bytes, and how rendering and writing the image fail.
// Expected pixels come from the geometry: xpos(x) = trunc(x × xscale + 81),
// ypos(v) = trunc(M + 14 − v × yscale).
#include "graph/render.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "graph_fixtures.h"
#include "korvel_run.h"
#include "png_image.h"
#include "png_text.h"
#include "store/output_file.h"
#include "target_here.h"

namespace korvel::graph {
namespace {

using testing::TempDir;
using testing::RGB;

// The first eight of these colours to enter the palette do so in the order background, light,
// dark, red, in, black, in peak, percentage, as entries 0 to 7; the cases of PaletteSize name
// indices 4, 5 and 7 from that order. kOut and kOutm are not among them and enter only with a
// brush.
constexpr RGB kBackground{245, 245, 245};
constexpr RGB kLight{194, 194, 194};
constexpr RGB kDark{100, 100, 100};
constexpr RGB kBlack{0, 0, 0};
constexpr RGB kRed{255, 0, 0};
constexpr RGB kIn{0, 235, 12};
constexpr RGB kOut{0, 94, 255};
constexpr RGB kInm{0, 166, 33};
constexpr RGB kOutm{255, 0, 255};
constexpr RGB kOutp{239, 159, 79};

using Png = testing::PngImage;

// The size is trunc(maxx * xscale + 100) by trunc(maxy * yscale + 35). The percentage adds 30 to
// the width, and a title and each line of the key add 16 to the height. The cut comes once, after
// the sum, and the extra rows are whole: 10 * 1.9 + 35 = 54, and with a title 70.
TEST(Render, CanvasSize) {
    struct Case {
        int32_t maxx, maxy;
        double xscale, yscale;
        bool percentage;
        int w, h;
        const char* why;
        // These two have defaults so that the rows without a title or key can leave them out,
        // which is why they stand last.
        std::string title = "";
        bool key = false;
    } const cases[] = {
        {400, 100, 1, 1, false, 500, 135, "400 + 100 by 100 + 35"},
        {400, 100, 1, 1, true, 530, 135, "30 more for the percentage scale"},
        {400, 100, 2, 1.5, false, 900, 185, "P = 800, M = 150"},
        {3, 10, 1.5, 1.9, false, 104, 54, "P = 4.5 and M = 19 truncate: 104.5, 54"},
        {400, 100, 1, 1, false, 500, 151, "a title line: 16 rows more", "title"},
        {400, 100, 1, 1, false, 500, 151, "a key line: 16 rows more", "", true},
        {400, 100, 1, 1, false, 500, 167, "both", "title", true},
        {100, 100, 1, 1, true, 230, 167, "a key of two lines on a narrow canvas", "", true},
        {3, 10, 1.5, 1.9, false, 104, 70, "the title adds to the truncated 54 whole", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = sized_request(c.maxx, c.maxy, c.xscale, c.yscale);
        GraphStyle s;
        s.percentage = c.percentage;
        s.title = c.title;
        s.key = c.key;
        const Drawn d(a, flat(c.maxx, 0, 0, 0, 0, 0), s);
        const Png& png = d.png;
        ASSERT_NE(png.im, nullptr);
        EXPECT_EQ(gdImageSX(png.im), c.w);
        EXPECT_EQ(gdImageSY(png.im), c.h);
        // Read back from the decoded file, so it shows that the encoder wrote the image interlaced
        // and not just that the drawing asked for it.
        EXPECT_EQ(gdImageGetInterlaced(png.im), 1);
    }
}

struct PixelCase {
    int x, y;
    RGB colour;
    const char* why;
};

// A wrong pixel does not stop the loop, so one run reports each probe that fails, with its reason
// and place. The image must not be null here: callers assert that first.
void expect_pixels(const Png& png, const std::vector<PixelCase>& cases) {
    for (const PixelCase& c : cases) {
        EXPECT_EQ(png.at(c.x, c.y), c.colour) << c.why << " at (" << c.x << ", " << c.y << ")";
    }
}

// The corners are the telling probes: two edges meet there, and the colour shows which was drawn
// last. On this canvas of 500 by 135 a light edge drawn after the dark ones would turn (499, 0)
// and (0, 134) light. The frame's corners follow from xpos(400) = 481 and ypos(100) = 14.
TEST(Render, BorderAndFrame) {
    GraphStyle s;
    s.arrow = false;  // the arrow covers the corner (81, 114)
    const Drawn d(day_request(), flat(400, 0, 0, 0, 0, 0), s);
    const Png& png = d.png;
    ASSERT_NE(png.im, nullptr);
    expect_pixels(png,
                  {
                      {0, 0, kLight, "top left: light only"},
                      {1, 1, kLight, "inner top left"},
                      {250, 0, kLight, "top edge"},
                      {250, 1, kLight, "inner top edge"},
                      {0, 60, kLight, "left edge"},
                      {1, 60, kLight, "inner left edge"},
                      {499, 0, kDark, "top right corner: the dark right edge is drawn last"},
                      {0, 134, kDark, "bottom left corner: the dark bottom edge is drawn last"},
                      {499, 134, kDark, "bottom right"},
                      {499, 60, kDark, "right edge"},
                      {498, 60, kDark, "inner right edge"},
                      {250, 134, kDark, "bottom edge"},
                      {250, 133, kDark, "inner bottom edge"},
                      {498, 1, kDark, "inner top right: inner right edge runs from row 1"},
                      {1, 133, kDark, "inner bottom left: inner bottom edge runs from column 1"},
                      {2, 2, kBackground, "inside the border"},
                      {497, 132, kBackground, "inside the border"},
                      {81, 114, kBlack, "frame corner xpos(0), ypos(0)"},
                      {481, 14, kBlack, "frame corner xpos(400), ypos(100)"},
                      {481, 114, kBlack, "frame corner"},
                      {81, 14, kBlack, "frame corner"},
                      {300, 114, kBlack, "frame baseline"},
                      {481, 70, kBlack, "frame right side"},
                      {482, 70, kBackground, "right of the frame"},
                  });
}

TEST(Render, BorderMovesWithPercentWidthAndGoesWithMinusB) {
    GraphStyle s;
    s.percentage = true;
    const Drawn wide(day_request(), flat(400, 0, 0, 0, 0, 0), s);
    const Png& p1 = wide.png;
    ASSERT_NE(p1.im, nullptr);
    expect_pixels(p1, {
                          {529, 60, kDark, "right border at W - 1 = 529"},
                          {528, 60, kDark, "and W - 2"},
                          {499, 60, kBackground, "not at the narrow canvas's edge"},
                          {481, 14, kBlack, "the frame does not move"},
                      });

    // The whole style is reset, not only the border, so the percentage is off again and the canvas
    // is back to 500 wide. The probes in column 499 therefore lie where the border would be.
    s = GraphStyle{};
    s.border = false;
    const Drawn bare(day_request(), flat(400, 0, 0, 0, 0, 0), s);
    const Png& p2 = bare.png;
    ASSERT_NE(p2.im, nullptr);
    expect_pixels(p2, {
                          {0, 0, kBackground, "-b: no border"},
                          {1, 60, kBackground, "-b"},
                          {499, 0, kBackground, "-b"},
                          {0, 134, kBackground, "-b"},
                          {498, 133, kBackground, "-b"},
                          {481, 114, kBlack, "the frame stays"},
                      });
}

// in 30, in peak 80, out 40, out peak 60, percent 90 in every column; probes
// in column 200 (pixel 281): area rows 84..113, peak 34..83, out line rows
// 73/74 (a 1 × 2 brush paints its point and the one above), out peak 53/54,
// percent 23/24.
TEST(Render, SeriesAndTheOptionsThatSuppressThem) {
    struct Case {
        // These four are given by position in each case and have the same type, so swapping two of
        // them still compiles and tests another combination.
        bool percentage, in_series, out_series, peaks;
        std::vector<PixelCase> pixels;
        const char* why;
    };
    // Where series overlap, the expected colour also fixes the drawing order. Row 74 is inside the
    // in peak's rows 34 to 83 but shows the out line, so the line has to come after the peak; with
    // the out series off, the same pixel turns back to the in peak's colour.
    const Case cases[] = {
        {true,
         true,
         true,
         true,
         {{281, 100, kIn, "in area"},
          {281, 84, kIn, "area top at ypos(30)"},
          {281, 83, kInm, "peak line above the area"},
          {281, 34, kInm, "peak top at ypos(80)"},
          {281, 33, kBackground, "above the peak"},
          {281, 74, kOut, "out line"},
          {281, 73, kOut, "out line, pixel above"},
          {281, 72, kInm, "peak under the out line"},
          {281, 54, kOutm, "out peak"},
          {281, 53, kOutm, "out peak, pixel above"},
          {281, 24, kOutp, "percentage"},
          {281, 23, kOutp, "percentage, pixel above"}},
         "everything drawn"},
        {false,
         true,
         true,
         false,
         {{281, 100, kIn, "in area"},
          {281, 50, kBackground, "graph i: no in peak"},
          {281, 54, kBackground, "graph i: no out peak"},
          {281, 74, kOut, "out line"},
          {281, 24, kBackground, "no percentage line without the percentage"}},
         "graph i without percentage"},
        {false,
         false,
         true,
         true,
         {{281, 100, kBackground, "-i: no area"},
          {281, 50, kBackground, "-i: no in peak"},
          {281, 74, kOut, "out line stays"}},
         "-i"},
        {false,
         true,
         false,
         true,
         {{281, 100, kIn, "area stays"},
          {281, 74, kInm, "-o: only the in peak here"},
          {281, 54, kInm, "-o: no out peak"}},
         "-o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.percentage = c.percentage;
        s.in_series = c.in_series;
        s.out_series = c.out_series;
        GraphRequest a = day_request();
        a.peaks = c.peaks;
        // Each case gets the same values, the percentage's 90 included, so a series missing from
        // the picture is missing because of the option and not for want of data.
        const Drawn d(a, flat(400, 30, 80, 40, 60, 90), s);
        const Png& png = d.png;
        ASSERT_NE(png.im, nullptr);
        expect_pixels(png, c.pixels);
    }
}

// Only column 1 has data: its two lines sit at xpos(1) and xpos(1.5).
TEST(Render, ColumnPositionsTruncateAndMirror) {
    struct Case {
        double xscale;
        int32_t growright;
        std::vector<PixelCase> pixels;
        const char* why;
    };
    // A column has two lines, half a column apart, and each position is cut to a pixel after
    // scaling. At xscale 1.5 they are 82.5 and 83.25, pixels 82 and 83; at 3 they are 84 and 85.5,
    // pixels 84 and 85, and 86 stays empty. With growright the offset is subtracted from 481
    // instead: 480 and 479.5, pixels 480 and 479.
    const Case cases[] = {
        {1.5,
         0,
         {{82, 100, kIn, "xpos(1) = trunc(82.5) = 82, not rounded to 83"},
          {83, 100, kIn, "xpos(1.5) = trunc(83.25)"},
          {84, 100, kBackground, "column 2 is empty"}},
         "xscale 1.5"},
        {3,
         0,
         {{84, 100, kIn, "xpos(1) = 84"},
          {85, 100, kIn, "xpos(1.5) = trunc(85.5)"},
          {86, 100, kBackground, "xscale 3 leaves a gap"}},
         "xscale 3"},
        {1,
         1,
         {{480, 100, kIn, "growright: xpos(1) = 481 - 1"},
          {479, 100, kIn, "xpos(1.5) = trunc(479.5)"},
          {478, 100, kBackground, "column 2 empty"},
          {82, 100, kBackground, "nothing at the left"}},
         "growright"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.xscale = c.xscale;
        a.newest_at_right = c.growright;
        GraphValues g = flat(400, 0, 0, 0, 0, 0);
        // A value of 50 fills the column from ypos(50) = 64 down to the baseline, so the probes in
        // row 100 are well inside it. The neighbours stay at 0 and leave that row clear.
        g.columns[1].in = 50;
        GraphStyle s;
        s.out_series = false;
        const Drawn d(a, g, s);
        const Png& png = d.png;
        ASSERT_NE(png.im, nullptr);
        expect_pixels(png, c.pixels);
    }
}

// Gives the distinct colours, so two entries of one colour count once. The number of entries has
// to be checked apart from it.
std::set<RGB> palette(const Png& png) {
    std::set<RGB> colours;
    for (int i = 0; i < gdImageColorsTotal(png.im); ++i) {
        colours.insert({gdImageRed(png.im, i), gdImageGreen(png.im, i), gdImageBlue(png.im, i)});
    }
    return colours;
}

// Eight fixed entries, then the out-peak and out colours as their brushes
// are selected, unless an entry of exactly that colour is already there.
TEST(Render, PaletteSize) {
    // These go into a set, so the order here is not tested; the indices in the cases' texts are
    // those of the drawing's own order.
    const std::set<RGB> eight{kBackground, kLight, kDark, kRed, kIn, kBlack, kInm, kOutp};
    struct Case {
        bool in_series, out_series, percentage, peaks;
        RGB out_line, out_peak;
        int size;
        std::set<RGB> extra;
        const char* why;
    } const cases[] = {
        {true, true, false, true, kOut, kOutm, 10, {kOut, kOutm},
         "defaults: both brushes add a colour"},
        {true, true, false, false, kOut, kOutm, 10, {kOut, kOutm},
         "graph i still selects the out-peak brush"},
        {false, false, false, true, kOut, kOutm, 8, {}, "-i -o: no brush selected"},
        {true, false, true, true, kOut, kOutm, 8, {}, "the percentage brush finds index 7"},
        {true, true, false, true, kIn, kOutm, 9, {kOutm},
         "an out colour equal to the in colour reuses index 4"},
        {true, true, false, true, kOut, kBlack, 9, {kOut}, "a black out peak reuses index 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.in_series = c.in_series;
        s.out_series = c.out_series;
        s.percentage = c.percentage;
        s.out_line = c.out_line;
        s.out_peak = c.out_peak;
        GraphRequest a = day_request();
        a.peaks = c.peaks;
        const Drawn d(a, flat(400, 30, 80, 40, 60, 90), s);
        const Png& png = d.png;
        ASSERT_NE(png.im, nullptr);
        // The count and the set are both needed: a brush that added a second entry for a colour
        // already there would leave the set as expected and show only in the count.
        EXPECT_EQ(gdImageColorsTotal(png.im), c.size);
        std::set<RGB> expected = eight;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(palette(png), expected);
    }
}

// A theme (G): each colour where its part is drawn, the border's edges as
// shades of its background (194 and 100 of 245, the default's own edges:
// 30 gives 23 and 12), and entries of their own, after the fixed eight,
// only for the grid and text colours the frame does not share. With -t
// its background is the clear entry and everything else keeps its colour.
TEST(Render, ThemeColoursAtTheirPlaces) {
    // The border's shades are quotients cut to a whole number: 30 * 194 / 245 is 23.8 and gives
    // 23, and 30 * 100 / 245 is 12.2 and gives 12. Rounding would give 24 for the light edge and
    // fail the probe at (0, 0).
    constexpr RGB kNight{30, 30, 30};
    constexpr RGB kFrame{160, 160, 160};
    constexpr RGB kGrid{90, 90, 90};
    constexpr RGB kText{224, 224, 224};
    struct Case {
        Theme theme;
        bool transparent;
        // Counted up from ten, the eight fixed entries and the two brushes: a grid colour unlike
        // the frame's adds one, and a text colour unlike both adds another. So text equal to the
        // grid gives 11.
        int palette;
        const char* why;
    } const cases[] = {
        {{kNight, kFrame, kGrid, kText}, false, 12, "four colours: grid and text add two entries"},
        {{kNight, kFrame, kFrame, kFrame}, false, 10, "one colour for all three: the default's ten"},
        {{kNight, kFrame, kGrid, kGrid}, false, 11, "text as the grid: one entry more"},
        {{kNight, kFrame, kGrid, kText}, true, 12, "-t: the night background is the clear entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.arrow = false;  // it covers the frame's corner
        s.key = true;     // the canvas 16 rows higher: 151
        s.theme = c.theme;
        s.transparent = c.transparent;
        const Drawn d(day_request(), flat(400, 0, 0, 0, 0, 0), s);
        const Png& png = d.png;
        ASSERT_NE(png.im, nullptr);
        EXPECT_EQ(gdImageColorsTotal(png.im), c.palette);
        const Theme& t = c.theme;
        // Row 64 is ypos(50) = 100 + 14 - 50. The key adds its rows at the bottom, so the frame
        // and the ticks stay where they are without it, and only the dark corner moves down, to
        // row 150.
        expect_pixels(png, {
                               {2, 2, t.background, "inside the border"},
                               {0, 0, RGB{23, 23, 23}, "the light edge"},
                               {499, 150, RGB{12, 12, 12}, "the dark edge"},
                               {81, 14, t.frame, "the frame's corner"},
                               {481, 70, t.frame, "the frame's right side (its edges carry the grid's dots)"},
                               {79, 64, t.frame, "the tick left of the frame, v = 50"},
                               {483, 64, t.frame, "the tick right of it"},
                           });
        // The range of 397 pixels stops short of the frame's sides at 81 and 481. 130 is a little
        // under a third of it, a floor and not an exact count, so the check does not depend on
        // where the dots begin.
        EXPECT_GE(png.count(83, 64, 479, 64, t.grid), 130) << "the dotted grid line, v = 50";
        if (t.grid != t.frame) {
            // Only meaningful when the two colours differ; where the theme gives both the same
            // colour, the dots themselves would be counted.
            EXPECT_EQ(png.count(83, 64, 479, 64, t.frame), 0);
        }
        testing::expect_text(png, 23, 108, "   0.0 ", t.text);
        testing::expect_text(png, 8, 109, "Bits per Second", t.text, true);
        testing::expect_text(png, 92, 135, "in", t.text);
        // The square is 7 by 7, columns 81 to 87 and rows 138 to 144 with both ends counted, so 49
        // means that it is filled whole.
        EXPECT_EQ(png.count(81, 138, 87, 144, kIn), 49) << "the key's square keeps the series' colour";
        const int clear = gdImageGetTransparent(png.im);
        if (c.transparent) {
            ASSERT_EQ(clear, 0);
            // Compares the index and not the colour: an opaque entry with the same red, green and
            // blue would look the same in a check by colour.
            EXPECT_EQ(gdImageGetPixel(png.im, 2, 2), 0);
        } else {
            EXPECT_EQ(clear, -1);
        }
    }
}

TEST(Render, TransparentBackgroundOnlyWithMinusT) {
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        GraphStyle s;
        s.transparent = transparent;
        const Drawn d(day_request(), flat(400, 0, 0, 0, 0, 0), s);
        const Png& png = d.png;
        ASSERT_NE(png.im, nullptr);
        const int t = gdImageGetTransparent(png.im);
        if (!transparent) {
            EXPECT_EQ(t, -1) << "no transparent colour";
        } else {
            // Stops here if there is no transparent entry, since t then is -1 and the lines below
            // use it as an index into the palette.
            ASSERT_GE(t, 0);
            EXPECT_EQ((RGB{gdImageRed(png.im, t), gdImageGreen(png.im, t), gdImageBlue(png.im, t)}),
                      kBackground);
            // The colour above could belong to an entry that no pixel uses. This probe shows that
            // the background inside the frame is painted with the transparent entry itself.
            EXPECT_EQ(gdImageGetPixel(png.im, 250, 60), t) << "the background is that entry";
        }
    }
}

// maxx 1: one in column; the polylines need two columns and draw nothing.
// xscale 2 puts xpos(0.5) = 82 inside the frame (81 to 83).
TEST(Render, OneColumn) {
    GraphRequest a = day_request();
    a.columns = 1;
    // At xscale 1, xpos(0.5) would be cut to 81, the frame's own left side, and the column's
    // second line could not be seen apart from it.
    a.xscale = 2;
    GraphStyle s;
    s.percentage = true;
    const Drawn d(a, flat(1, 30, 80, 20, 70, 60), s);
    const Png& png = d.png;
    ASSERT_NE(png.im, nullptr);
    // The probes follow from ypos: 20 is row 94, 60 is row 54 and 70 is row 44. Row 94 lies inside
    // the in area, so the area's colour there shows that no out line covers it. Rows 54 and 44 are
    // within the in peak's span of 34 to 83 and still expected to be background, so the in peak
    // must not paint this half column either.
    expect_pixels(png, {{82, 100, kIn, "the in area's second line"},
                        {82, 94, kIn, "no out line at ypos(20)"},
                        {82, 54, kBackground, "no percentage line at ypos(60)"},
                        {82, 44, kBackground, "no out-peak line at ypos(70)"}});
}

// Each failure is an outcome, and none leaves a file: the image's directory
// holds only the earlier dir.png afterwards. A canvas that cannot be made
// fails in render_graph, before there are bytes to write; a name no new
// file can be made at fails in write_output_file, at its open or create step.
TEST(Render, FailuresReportAndWriteNothing) {
    struct Case {
        std::string file;  // relative to the scratch dir
        double yscale;
        // Decides which half of the test runs: kRendered means that the drawing succeeds and the
        // failure is due from the write, another status that render_graph fails by itself. The
        // step and error below belong to whichever of the two fails.
        RenderOutcome::Status render;
        base::Step step;  // the failing step
        int error;
        const char* why;
    } const cases[] = {
        {"missing/g.png", 1, RenderOutcome::kRendered, base::Step::kOpen, ENOENT,
         "directory missing"},
        {"dir.png/", 1, RenderOutcome::kRendered, base::Step::kOpen, ENOTDIR,
         "a path through a regular file: no new file can be made there"},
        {"flat.png", -1, RenderOutcome::kCannotMake, base::Step::kCreate, EINVAL,
         "H = trunc(-100 + 35) is negative: a canvas of no height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string path = dir.file(c.file);
        // Written before each case, for two uses: it is the regular file that "dir.png/" tries to
        // pass through as if it were a directory, and the earlier image that has to survive the
        // failure.
        testing::write_file(dir.file("dir.png"), "an earlier image");
        GraphRequest a = day_request();
        a.file = path;
        a.yscale = c.yscale;
        const RenderOutcome rendered = render_graph(a, flat(4, 30, 80, 40, 60, 0), GraphStyle{});
        EXPECT_EQ(rendered.status, c.render);
        // The bytes go to write_output_file only when there are some. The check of the status
        // above does not end the test, so this branch follows what happened and not what the case
        // expected.
        if (rendered.status == RenderOutcome::kRendered) {
            EXPECT_FALSE(rendered.image.empty());
            const std::optional<base::SystemFailure> failed = store::write_output_file(
                testing::target_here("graph"), path, rendered.image, testing::umask_of_process());
            ASSERT_TRUE(failed.has_value());
            // Steps are compared by name, so a failed check prints two names instead of two enum
            // values.
            EXPECT_EQ(base::step_name(failed->step), base::step_name(c.step));
            EXPECT_EQ(failed->error, c.error);
            EXPECT_EQ(failed->reason, "");
        } else {
            EXPECT_EQ(base::step_name(rendered.failure.step), base::step_name(c.step));
            EXPECT_EQ(rendered.failure.error, c.error);
            // A failed rendering has to leave no bytes behind, so that a caller cannot write out
            // part of an image.
            EXPECT_TRUE(rendered.image.empty());
        }
        // The earlier image must be unchanged, not just present: a write that had opened and
        // truncated it before failing would show here.
        EXPECT_EQ(testing::read_file(dir.file("dir.png")), "an earlier image");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++entries;
        // Exactly one entry means dir.png alone. It would also catch a temporary file left under
        // another name, or a "missing" directory created on the way.
        EXPECT_EQ(entries, 1u) << "the failed graph left a file behind";
    }
}

}  // namespace
}  // namespace korvel::graph
