// The PNG writer against libgd's own encoder on images made for it: each
// bit depth and the edges of its packing, the palette layouts libgd chooses
// (a transparent or translucent entry), the scale, the buffers reused from
// image to image, the refusals, and the largest canvases the drawing limits
// allow. Each file is read back by
// libgd and by the independent reader and passed through pngcheck
// (tests/support/png_image.h); every graph the other graph tests draw is
// compared with libgd's encoding the same way (graph_fixtures.h).
#include "png_writer.h"

#include <gd.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gd_reference.h"
#include "graph/canvas.h"
#include "graph_fixtures.h"
#include "korvel_run.h"
#include "png_image.h"
#include "sanitizer.h"

namespace korvel::graph {
namespace {

using testing::TempDir;

struct ImageDeleter {
    void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

struct ImageCase {
    int width, height;
    int colours;             // allocated in order, entry i = (i * 37, 255 - i, i * 11) % 256
    int transparent = -1;    // the entry made transparent, or none
    int translucent = 0;     // entries 1, 3, 5... given alpha 40 instead
    const char* why;
};

// Pixel (x, y) of the case at `scale`: the colour of source pixel
// (x / scale, y / scale), a pattern that puts every entry at every bit
// position of a byte and of a pass.
Image make_image(const ImageCase& c, int scale = 1) {
    Image im(gdImageCreate(c.width * scale, c.height * scale));
    for (int i = 0; i < c.colours; ++i) {
        const bool soft = i % 2 == 1 && i / 2 < c.translucent;
        gdImageColorAllocateAlpha(im.get(), i * 37 % 256, 255 - i, i * 11 % 256, soft ? 40 : 0);
    }
    if (c.transparent >= 0) gdImageColorTransparent(im.get(), c.transparent);
    gdImageInterlace(im.get(), 1);  // as every graph is, so libgd's file is Adam7 too
    for (int y = 0; y < c.height * scale; ++y) {
        for (int x = 0; x < c.width * scale; ++x) {
            const int sx = x / scale, sy = y / scale;
            gdImageSetPixel(im.get(), x, y, (sx * 7 + sy * 3 + sx * sy) % c.colours);
        }
    }
    return im;
}

std::string encode(gdImagePtr im, int scale = 1) {
    PngScratch scratch;
    std::string png;
    const std::optional<base::SystemFailure> failed = write_png(raster_of(im), scale, scratch, png);
    EXPECT_FALSE(failed.has_value()) << "errno " << failed->error;
    return png;
}

// Widths 1 to 9 leave every count of pixels in the last byte at 1, 2 and 4
// bits, and small sizes leave some of the seven passes empty.
const ImageCase kImages[] = {
    {5, 3, 1, -1, 0, "one colour: 1 bit, all zero"},
    {1, 1, 1, -1, 0, "one pixel: only the first pass has one"},
    {1, 40, 2, -1, 0, "one column: passes 2, 4 and 6 are empty"},
    {40, 1, 2, -1, 0, "one row: passes 3, 5 and 7 are empty"},
    {9, 9, 2, -1, 0, "two colours: 1 bit"},
    {7, 5, 3, -1, 0, "three colours: 2 bits"},
    {6, 6, 4, -1, 0, "four colours: 2 bits"},
    {3, 8, 5, -1, 0, "five colours: 4 bits"},
    {8, 3, 16, -1, 0, "sixteen colours: 4 bits"},
    {2, 11, 17, -1, 0, "seventeen colours: 8 bits"},
    {37, 29, 256, -1, 0, "the whole palette"},
    {500, 135, 10, -1, 0, "a day graph's size and palette"},
    {500, 135, 10, 0, 0, "the transparent background, entry 0, -t"},
    {31, 17, 10, 4, 0, "a transparent entry moves to the front"},
    {31, 17, 2, 1, 0, "two colours, the second transparent: 1 bit"},
    {31, 17, 12, 3, 3, "translucent entries and a transparent one come first, in order"},
};

TEST(PngWriter, WritesWhatLibgdWrites) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const Image im = make_image(c);
        testing::expect_png_as_libgd_writes(im.get(), encode(im.get()), dir.path);
    }
}

// A scaled file is the file of the image drawn that much larger.
TEST(PngWriter, ScaleRepeatsEachPixel) {
    const ImageCase cases[] = {
        {7, 5, 3, -1, 0, "2 bits: a repeat crosses a byte"},
        {9, 9, 2, -1, 0, "1 bit"},
        {31, 17, 12, 3, 3, "the translucent layout"},
        {1, 1, 1, -1, 0, "one pixel"},
        {500, 135, 10, 0, 0, "a day graph's size, transparent"},
    };
    for (const ImageCase& c : cases) {
        for (int scale = kMinScaleFactor; scale <= kMaxScaleFactor; ++scale) {
            SCOPED_TRACE(std::string(c.why) + ", scale " + std::to_string(scale));
            TempDir dir;
            const Image im = make_image(c);
            const Image larger = make_image(c, scale);
            testing::expect_png_as_libgd_writes(larger.get(), encode(im.get(), scale), dir.path);
        }
    }
}

// The buffers and the compressor kept between images: a larger image
// before a smaller one leaves nothing of itself in the smaller one's file.
TEST(PngWriter, ReusedScratchWritesTheSameBytes) {
    const Raster small = raster_of(make_image(kImages[5]).get());
    const Raster large = raster_of(make_image(kImages[12]).get());
    PngScratch scratch;
    std::string alone;
    ASSERT_FALSE(write_png(small, 1, scratch, alone).has_value());
    PngScratch reused;
    std::string png;
    ASSERT_FALSE(write_png(large, 1, reused, png).has_value());
    ASSERT_FALSE(write_png(small, 1, reused, png).has_value());
    EXPECT_EQ(png, alone);
    ASSERT_FALSE(write_png(small, 3, reused, png).has_value());
    ASSERT_FALSE(write_png(small, 1, reused, png).has_value());
    EXPECT_EQ(png, alone) << "after a scaled image";
}

// What cannot be written fails as a write, with nothing left in `png`.
TEST(PngWriter, RefusesWhatItCannotWrite) {
    const Image no_colour(gdImageCreate(4, 4));
    const Raster plain = raster_of(make_image(kImages[4]).get());
    const Raster uncoloured = raster_of(no_colour.get());
    Raster empty;
    start_raster(empty, 0, 4);
    empty.palette = plain.palette;
    struct Case {
        const Raster& image;
        int scale;
        const char* why;
    } const cases[] = {
        {plain, 0, "scale 0"},
        {plain, kMaxScaleFactor + 1, "scale 5"},
        {plain, -1, "a negative scale"},
        {uncoloured, 1, "no colour allocated: libgd refuses it too"},
        {empty, 1, "no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PngScratch scratch;
        std::string png = "an earlier image";
        const std::optional<base::SystemFailure> failed = write_png(c.image, c.scale, scratch, png);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(base::step_name(failed->step), base::step_name(base::Step::kWrite));
        EXPECT_EQ(failed->error, EINVAL);
        EXPECT_EQ(png, "");
    }
    int size = 0;
    EXPECT_EQ(gdImagePngPtr(no_colour.get(), &size), nullptr) << "libgd writes no such file either";
}

// Memory that runs out in the writer, after the drawing: the graph's image
// fails as a write, ENOMEM, which the driver reports as it reports any
// image that cannot be written. In a child whose address space holds the
// 2^28-pixel canvas with room to draw it, but not the writer's 2^27 bytes
// of scanlines.
TEST(PngWriter, MemoryRunningOutFailsTheWrite) {
#ifdef KORVEL_ASAN
    GTEST_SKIP() << "AddressSanitizer aborts on a failed allocation instead of throwing";
#endif
    const GraphRequest a = sized_request(16284, 16349, 1, 1);  // 16384 x 16384
    const GraphValues g = flat(16284, 30, 80, 40, 60, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(2);
        std::fclose(statm);
        const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) +
                            (rlim_t{16384} * 16384) + (rlim_t{64} << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        try {
            const RenderOutcome out = render_graph(a, g, GraphStyle{});
            const bool as_a_write = out.status == RenderOutcome::kCannotEncode &&
                                    out.failure.step == base::Step::kWrite &&
                                    out.failure.error == ENOMEM && out.image.empty();
            ::_exit(as_a_write ? 0 : out.status == RenderOutcome::kCannotMake ? 3 : 1);
        } catch (...) {
            ::_exit(4);  // never back into the test's own process
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 3) << "the canvas itself could not be had";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not limit itself";
    EXPECT_NE(WEXITSTATUS(status), 4) << "an exception left the drawing or the writer";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not a write failing with ENOMEM";
}

// The widest canvas (a million pixels across) and the one with the most
// pixels (2^28), drawn as graphs and checked as every drawn graph is.
TEST(PngWriter, LargestCanvases) {
    struct Case {
        int32_t columns, height;
        bool transparent;
        int width_px, height_px;
        const char* why;
    } const cases[] = {
        {999900, 0, false, 1'000'000, 35, "999900 + 100 wide, no data area: 35 high"},
        {16284, 16349, true, 16384, 16384, "16384 x 16384, transparent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = sized_request(c.columns, c.height, 1, 1);
        GraphStyle s;
        s.transparent = c.transparent;
        ASSERT_TRUE(within_drawing_limits(a, s));
        const Drawn d(a, flat(c.columns, c.height / 3, c.height / 2, c.height / 4, c.height / 2, 0), s);
        ASSERT_NE(d.png.im, nullptr);
        EXPECT_EQ(gdImageSX(d.png.im), c.width_px);
        EXPECT_EQ(gdImageSY(d.png.im), c.height_px);
    }
}

}  // namespace
}  // namespace korvel::graph
