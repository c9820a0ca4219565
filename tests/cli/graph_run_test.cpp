// The graph command through the binary on the fixed log of the graph tests:
// graphs whose lines would cost minutes refused before their summary lines,
// an image that cannot be opened after them, the default legend the run's
// first graph fixes, and a title and key that change the picture alone,
// read off the PNGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel_run.h"
#include "png_image.h"
#include "png_text.h"

namespace korvel::graph {
namespace {

using testing::PngImage;
using testing::RGB;
using testing::TempDir;
using testing::expect_text;

const std::filesystem::path kFixtures =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "graph" / "fixtures";

constexpr RGB kBlack{0, 0, 0};

// Each of these ran for minutes while holding the target's lock; now they
// end at once with the messages of a graph too large to draw, no summary
// lines, and neither the image nor the log touched.
TEST(Canvas, GraphsWhoseLinesWouldCostMinutesAreRefused) {
    struct Case {
        const char* why;
        std::vector<std::string> graph;  // the words after the image's name
    } const cases[] = {
        {"a million columns of full-height lines on a 100-pixel-wide canvas",
         {"0", "0", "1000000", "999000", "0", "1", "0", "300", "0", "4", "1"}},
        {"10,000 tick intervals, each a line across 991,700 pixels",
         {"0", "0", "268", "100", "3700", "1", "0", "300", "0", "10000", "1"}},
    };
    const std::string log = testing::read_file((kFixtures / "golden.log").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        testing::write_file(dir.file("target.log"), log);
        std::vector<std::string> words = {dir.path, "target", "1700020800", "p", "g.png"};
        words.insert(words.end(), c.graph.begin(), c.graph.end());
        const testing::Result r = testing::run_korvel(words);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "korvel: File too large\nKorvel Error: Can't open g.png for write\n");
        EXPECT_FALSE(testing::file_exists(dir.file("g.png")));
        EXPECT_EQ(testing::read_file(dir.file("target.log")), log);
    }
}

// The summary lines are out before the file is opened,
// and the run ends with status 1.
TEST(Render, OpenFailureEndsTheRun) {
    TempDir dir;
    testing::write_file(dir.file("target.log"),
                        testing::read_file((kFixtures / "golden.log").string()));
    const testing::Result r =
        testing::run_korvel({dir.path, "target", "1700020800", "p", "missing/day.png", "0", "0",
                             "100", "100", "1", "1", "0", "300", "1", "4", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvel: No such file or directory\nKorvel Error: Can't open missing/day.png for "
              "write\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8);
}

// The first graph of a run fixes the default legend,
// so a later graph with other bits keeps it. A bytes graph, then a bits
// graph in the same run, both 100 high: "Bytes per Second" at s = 2.
TEST(Decorations, DefaultLegendKeptForTheRun) {
    TempDir dir;
    testing::write_file(dir.file("target.log"),
                        testing::read_file((kFixtures / "golden.log").string()));
    std::vector<std::string> words = {dir.path, "target", "1700020800"};
    for (const char* bits : {"0", "1"}) {
        const std::vector<std::string> graph = {
            "p", std::string("bits") + bits + ".png", "0", "0", "100", "100", "1", "1", "0",
            "300", bits, "4", "1"};
        words.insert(words.end(), graph.begin(), graph.end());
    }
    const testing::Result r = testing::run_korvel(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* file : {"bits0.png", "bits1.png"}) {
        SCOPED_TRACE(file);
        const PngImage png(dir.file(file));
        ASSERT_NE(png.im, nullptr);
        expect_text(png, 8, 112, "Bytes per Second", kBlack, true);
    }
}

// A title and a key grow the image and leave the summary lines and the graph
// itself as they were: the 200-pixel-wide golden day graph, 16 rows lower
// under its title, with a key of three lines (in and out, in peak, out peak)
// below it.
TEST(Decorations, TitleAndKeyChangeThePictureAlone) {
    TempDir dir;
    testing::write_file(dir.file("target.log"),
                        testing::read_file((kFixtures / "golden.log").string()));
    const std::vector<std::string> graph = {"0", "0", "100", "100", "1", "1",
                                            "0", "300", "1", "4", "1"};
    auto draw = [&](std::vector<std::string> words, const std::string& file) {
        words.insert(words.begin(), {dir.path, "target", "1700020800"});
        words.insert(words.end(), {"p", file});
        words.insert(words.end(), graph.begin(), graph.end());
        return testing::run_korvel(words);
    };
    const testing::Result plain = draw({}, "plain.png");
    const testing::Result told = draw({"T", "[eth0", "\\[in\\]]", "Y"}, "told.png");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(told.status, 0);
    EXPECT_EQ(told.err, "");
    EXPECT_EQ(told.out, plain.out);

    const PngImage before(dir.file("plain.png"));
    const PngImage after(dir.file("told.png"));
    ASSERT_NE(before.im, nullptr);
    ASSERT_NE(after.im, nullptr);
    ASSERT_EQ(gdImageSX(after.im), 200);
    ASSERT_EQ(gdImageSY(after.im), 135 + 16 + 3 * 16);
    expect_text(after, (200 - 6 * 9) / 2, 4, "eth0 [in]", kBlack);
    expect_text(after, 81 + 11, 151, "in", kBlack);
    expect_text(after, 81 + 11, 167, "in peak", kBlack);
    expect_text(after, 81 + 11, 183, "out peak", kBlack);
    int differing = 0;
    for (int y = 2; y <= 132; ++y) {
        for (int x = 2; x <= 197; ++x) differing += before.at(x, y) != after.at(x, y + 16);
    }
    EXPECT_EQ(differing, 0) << "inside the border, the graph is the same 16 rows lower";
}

// The drawing limits hold for the file's image: a graph of 200 x 100,000
// pixels is drawn as it is, but scaled by 4 it would be 320 million
// pixels, and is refused as too large before its summary lines.
TEST(Canvas, TheScaledImageMustFitTheLimits) {
    const std::string log = testing::read_file((kFixtures / "golden.log").string());
    TempDir dir;
    testing::write_file(dir.file("target.log"), log);
    const testing::Result r = testing::run_korvel(
        {dir.path, "target", "1700020800", "S", "4", "p", "g.png", "0", "0", "100", "99965", "1",
         "1", "0", "300", "1", "4", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korvel: File too large\nKorvel Error: Can't open g.png for write\n");
    EXPECT_FALSE(testing::file_exists(dir.file("g.png")));
    EXPECT_EQ(testing::read_file(dir.file("target.log")), log);
}

// A scale factor changes the file's image alone: the summary lines are the
// same, at 1 the file is the one drawn without S, byte for byte, and at 2
// and 4 each pixel of the plain image is a square of that many, in the same
// palette.
TEST(Render, ScaleFactorLeavesTheSummaryLines) {
    TempDir dir;
    testing::write_file(dir.file("target.log"),
                        testing::read_file((kFixtures / "golden.log").string()));
    auto draw = [&](std::vector<std::string> words, const std::string& file) {
        words.insert(words.begin(), {dir.path, "target", "1700020800"});
        words.insert(words.end(), {"p", file, "1000000", "1250000", "100", "100", "1", "1", "0",
                                   "300", "1", "4", "1"});
        return testing::run_korvel(words);
    };
    const testing::Result plain = draw({}, "plain.png");
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* factor : {"1", "2", "4"}) {
        SCOPED_TRACE(factor);
        const std::string file = std::string("s") + factor + ".png";
        const testing::Result scaled = draw({"S", factor}, file);
        EXPECT_EQ(scaled.status, 0);
        EXPECT_EQ(scaled.err, "");
        EXPECT_EQ(scaled.out, plain.out);
    }
    EXPECT_EQ(testing::read_file(dir.file("s1.png")), testing::read_file(dir.file("plain.png")));
    const testing::PngImage original(dir.file("plain.png"));
    ASSERT_NE(original.im, nullptr);
    for (const int factor : {2, 4}) {
        SCOPED_TRACE(factor);
        const testing::PngImage scaled(dir.file("s" + std::to_string(factor) + ".png"));
        ASSERT_NE(scaled.im, nullptr);
        ASSERT_EQ(gdImageSX(scaled.im), gdImageSX(original.im) * factor);
        ASSERT_EQ(gdImageSY(scaled.im), gdImageSY(original.im) * factor);
        EXPECT_EQ(scaled.reading.palette, original.reading.palette);
        for (int y = 0; y < gdImageSY(scaled.im); ++y) {
            for (int x = 0; x < gdImageSX(scaled.im); ++x) {
                ASSERT_EQ(gdImageGetPixel(scaled.im, x, y),
                          gdImageGetPixel(original.im, x / factor, y / factor))
                    << "at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace korvel::graph
