// One day graph end to end: the binary loads a fixed log, prints its summary
// and writes the PNG, which must match the reference pixel for pixel.
//
// tests/graph/fixtures/golden.log, which the graph tests draw from too: 130
// five-minute rows ending 2023-11-15 04:00 UTC, a slow in/out wave with
// in-peaks on every 17th row and six empty rows. The
// reference golden-day.png beside it was made once by this command and
// checked by eye (converted with `convert -interlace none` and enlarged):
// 100 columns from 04:00 back to 19:45, hour ticks with dotted lines, a red
// midnight line, labels 4 2 0 22 20 under the even hours, axis 0.0 M to
// 10.0 M with "Bits per Second", the red dotted 8 M line of maxvi, the gap
// around 23:00, the blue out line under its magenta peak line, the arrow.
// The summary lines were checked against the rows with awk (maxima and
// means of inmax, outmax, in, out over the 100 rows; row 0 is current).
#include <gd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "korvel_run.h"
#include "png_image.h"

namespace korvel::graph {
namespace {

using testing::TempDir;

const std::filesystem::path kFixtures =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "graph" / "fixtures";

// 0xRRGGBB of a pixel, for readable failure messages.
int rgb(const testing::PngImage& png, int x, int y) {
    const testing::RGB c = png.at(x, y);
    return c[0] << 16 | c[1] << 8 | c[2];
}

TEST(Golden, DayGraph) {
    TempDir dir;
    testing::write_file(dir.file("target.log"),
                        testing::read_file((kFixtures / "golden.log").string()));
    const testing::Result r =
        testing::run_korvel({dir.path, "target", "1700020800", "p", "day.png", "1000000",
                             "1250000", "100", "100", "1", "1", "0", "300", "1", "4", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "969847\n329537\n406080\n152409\n400000\n240000\n446080\n196659\n");

    const testing::PngImage got_png(dir.file("day.png"));
    const testing::PngImage want_png((kFixtures / "golden-day.png").string());
    gdImagePtr got = got_png.im;
    gdImagePtr want = want_png.im;
    ASSERT_NE(got, nullptr);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(gdImageGetInterlaced(got), 1);
    EXPECT_EQ(gdImageGetTransparent(got), -1);
    EXPECT_EQ(gdImageColorsTotal(got), gdImageColorsTotal(want));
    ASSERT_EQ(gdImageSX(got), gdImageSX(want));
    ASSERT_EQ(gdImageSY(got), gdImageSY(want));
    int differing = 0;
    for (int y = 0; y < gdImageSY(want); ++y) {
        for (int x = 0; x < gdImageSX(want); ++x) {
            if (rgb(got_png, x, y) == rgb(want_png, x, y)) continue;
            if (++differing <= 10) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << rgb(got_png, x, y)
                              << " instead of " << rgb(want_png, x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace korvel::graph
