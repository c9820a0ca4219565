// The drawing limits as a table at and just past each limit: a canvas too
// large, or lines that would cost minutes on one within the size limits.
// Canvas W = maxx x xscale + 100 (+ 30 with the percentage), H = maxy x
// yscale + 35 (+ 16 for a title, + 16 a line for a key); the size and pixel
// limits hold for the file's image, each side times the scale factor. The binary's refusal of such graphs: tests/cli/graph_run_test.cpp.
#include "graph/canvas.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"

namespace korvel::graph {
namespace {

// A request passes only when it meets several limits at once: each side of the image at most
// 1,000,000, at most 2^28 pixels, at most 1,000,000 columns, columns times canvas height at most
// 2^28, and tick lines times canvas width at most 2^28. A row that tests one limit's edge has to
// stay inside the others: 100 x 999965 gives a canvas of 200 x 1,000,000 = 2e8 pixels, below 2^28
// = 268,435,456.
TEST(Canvas, DrawingLimits) {
    struct Case {
        // The products outgrow 32 bits: 1,000,000 columns x 999,035 rows is about 1e12, so a check
        // that multiplied in int32_t could wrap and let the graph pass.
        int32_t maxx, maxy;
        // A small xscale narrows the canvas but not the work: 65536 x 0.0001 + 100 is only 106
        // pixels wide, yet 65536 columns are still drawn.
        double xscale, yscale;
        bool percentage;
        // n intervals make n + 1 lines, hence 8191 for 8192 lines; above 10,000 the count stays at
        // 10,001 lines, and 0 makes none.
        int32_t ytics;
        // True means only that no limit is passed; the row with xscale -5 expects true although no
        // canvas can be made from it.
        bool drawn;
        const char* why;
        bool title = false;  // each adds a line of 16 rows
        // The number of key lines depends on the canvas width: three at 200 pixels, one at 16384.
        bool key = false;
        // Both sides are multiplied, so pixels grow by the square: 8192 x 8192 x 4 = 2^28.
        int scale = 1;  // of the file's image
    } const cases[] = {
        {999900, 100, 1, 1, false, 4, true, "W = 999900 + 100: exactly 1,000,000 wide"},
        {999901, 100, 1, 1, false, 4, false, "one pixel wider"},
        {400, 100, 2501, 1, false, 4, false, "400 x 2501 + 100 = 1,000,500 wide"},
        {999870, 10, 1, 1, true, 4, true, "999870 + 130 with the percentage scale"},
        {999871, 10, 1, 1, true, 4, false, "the percentage scale's 30 pixels count"},
        {100, 999965, 1, 1, false, 4, true,
         "H = 999965 + 35: exactly 1,000,000 high (and 2e8 pixels)"},
        {100, 999966, 1, 1, false, 4, false, "one pixel higher"},
        {100, 999949, 1, 1, false, 4, true, "999949 + 35 + a title's 16: exactly 1,000,000",
         true},
        {100, 999950, 1, 1, false, 4, false, "the title line counts", true},
        {100, 999901, 1, 1, false, 4, true,
         "a title and a key, three lines on a 200-pixel canvas: 999901 + 35 + 16 + 48", true,
         true},
        {100, 999902, 1, 1, false, 4, false, "each of the key's lines counts", true, true},
        {16284, 16333, 1, 1, false, 4, true, "16384 x (16333 + 35 + 16): exactly 2^28 pixels",
         false, true},
        {16284, 16334, 1, 1, false, 4, false, "the key line counts in the pixels", false, true},

        {249900, 10, 1, 1, false, 4, true, "scaled by 4: (249900 + 100) x 4 = 1,000,000 wide",
         false, false, 4},
        {249901, 10, 1, 1, false, 4, false, "one pixel wider: 4 more in the file", false, false,
         4},
        {100, 499965, 0.0001, 1, false, 4, true,
         "scaled by 2: 100 x 2 wide, (499965 + 35) x 2 = 1,000,000 high", false, false, 2},
        {100, 499966, 0.0001, 1, false, 4, false, "one row more: 2 more in the file", false,
         false, 2},
        {8092, 8157, 1, 1, false, 4, true, "8192 x 8192 scaled by 2: exactly 2^28 pixels",
         false, false, 2},
        {8093, 8157, 1, 1, false, 4, false, "one column more: 2 x 8192 more pixels", false,
         false, 2},
        {8092, 8141, 1, 1, false, 4, true, "a key's line inside the scaled pixels", false, true,
         2},
        {8092, 8142, 1, 1, false, 4, false, "and one row more", false, true, 2},
        {400, 100, 1, 1, false, 4, false, "a factor of 0 is refused, not drawn", false, false, 0},
        {400, 100, 1, 1, false, 4, false, "and one of 5", false, false, 5},
        {16284, 16349, 1, 1, false, 4, true, "16384 x 16384: exactly 2^28 pixels"},
        {16285, 16349, 1, 1, false, 4, false, "16385 x 16384: one column of pixels more"},
        {46000, 46000, 1, 1, false, 4, false, "46100 x 46035: 2.1e9 pixels"},
        {1000000, 100, 0.0001, 1, false, 4, true, "1,000,000 columns on a narrow canvas"},
        {1000001, 100, 0.0001, 1, false, 4, false, "one column more"},
        {400, 100, -5, 1, false, 4, true, "no width: refused when the canvas is made, as before"},

        {65536, 4061, 0.0001, 1, false, 4, true,
         "65536 columns of lines 4096 high: exactly 2^28 on a 106-pixel-wide canvas"},
        {65537, 4061, 0.0001, 1, false, 4, false, "one column more"},
        {65536, 2031, 0.0001, 2, false, 4, false, "yscale counts: H = 2031 x 2 + 35 = 4097"},
        {1000000, 999000, 0, 1, false, 4, false,
         "a million columns squeezed into 100 pixels, each 999,035 high"},

        {32668, 10, 1, 1, false, 8191, true, "8192 tick lines 32768 wide: exactly 2^28"},
        {32668, 10, 1, 1, false, 8192, false, "one tick interval more"},
        {32638, 10, 1, 1, true, 8191, true, "32638 + 130 with the percentage scale: 32768"},
        {32639, 10, 1, 1, true, 8191, false, "the percentage scale's 30 pixels count here too"},
        {26740, 10, 1, 1, false, 50000, true,
         "ytics 50000 counts as 10,000: 10,001 x 26,840 = 268,426,840"},
        {26741, 10, 1, 1, false, 50000, false, "10,001 x 26,841 = 268,436,841"},
        {268, 100, 3700, 1, false, 10000, false, "10,001 tick lines across 991,700 pixels"},
        {268, 100, 3700, 1, false, 0, true, "no tick intervals: the same canvas is drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = sized_request(c.maxx, c.maxy, c.xscale, c.yscale);
        a.tick_intervals = c.ytics;
        // A new style for each row, so no title, key or factor carries over from the row before.
        GraphStyle s;
        s.percentage = c.percentage;
        // Only the presence of a title changes the height: 999950 + 35 = 999,985 fits, and 16 more
        // gives 1,000,001.
        s.title = c.title ? "title" : "";
        s.key = c.key;
        s.scale = c.scale;
        // The test makes no canvas itself, so rows can describe images of billions of pixels.
        EXPECT_EQ(within_drawing_limits(a, s), c.drawn);
    }
}

}  // namespace
}  // namespace korvel::graph
