// Random graph requests and styles drawn from a fixed log, each drawing
// painted by the tool's raster and encoded by its PNG writer at a random
// scale, and drawn by libgd and encoded by libgd's own encoder. Both files
// are read back by libgd, the writer's also by a decoder of this file's own
// (zlib's inflate, the chunk checks and the de-interlacing written here):
// every pixel, palette colour and the transparency must be libgd's, each
// pixel repeated scale times.
#include <fuzzer/FuzzedDataProvider.h>
#include <gd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drawn_graph.h"
#include "fuzz_support.h"
#include "gd_reference.h"
#include "graph/canvas.h"
#include "graph/graph_values.h"
#include "log/history.h"
#include "log/load.h"
#include "png_writer.h"

namespace {

using korvel::fuzz::require;
namespace graph = korvel::graph;

// Turns input bytes into one graph request, then compares two PNG files made from the same drawing
// list. request_of decides the graph, compute_graph and draw_graph make the list from the shared
// log, and from there the raster and writer produce one file and libgd the other. Cheap
// comparisons of header byte and chunks come first, then both files decoded by libgd, then the
// writer's file decoded by read_independently. The log must be loaded by LLVMFuzzerInitialize
// before the first input, and the writer's scratch lives on from input to input. A failed require
// aborts the process, while requests the tool refuses or cannot draw just end the input.
constexpr int64_t kLogTime = 1700006400;
// Of a graph drawn here, to keep an input quick: at most about 730 x 335
// pixels, and 2^19 once scaled.
constexpr int32_t kMaxColumns = 400;
constexpr int32_t kMaxDataHeight = 200;
constexpr double kMaxScale = 1.5;
constexpr int64_t kMaxScaledPixels = int64_t{1} << 19;

// Filled once at start-up and shared by all inputs, so what a graph shows depends on the input's
// bytes and not on the clock or a file.
korvel::log::Log g_log;

// Sixteen hours in five-minute rows with varied rates and a gap.
std::string fixed_log() {
    // The first line carries the sample time and two counters; the rows that follow run from
    // newest to oldest, with five numbers each.
    std::string s = std::to_string(kLogTime) + " 123456789 987654321\n";
    for (int k = 0; k < 200; ++k) {
        // Dropping six rows leaves 2100 seconds between rows 89 and 96 instead of 300.
        if (k >= 90 && k < 96) continue;
        // The multiplier scatters neighbouring rows over 1000 to 50999: k = 7 gives 55433 % 50000
        // = 5433, so 6433.
        const int64_t in = 1000 + (k * 7919) % 50000;
        const int64_t out = 3000 + (k * 104729) % 90000;
        // The remainder binds before the sum, so the last two numbers are the rates plus a
        // non-negative extra and never fall below them.
        s += std::to_string(kLogTime - 300 * k) + ' ' + std::to_string(in) + ' ' +
             std::to_string(out) + ' ' + std::to_string(in + k * 37 % 7000) + ' ' +
             std::to_string(out + k * 53 % 3000) + '\n';
    }
    return s;
}

// A colour: often one the palette already holds, so entries are shared.
graph::Colour colour(FuzzedDataProvider& in) {
    static constexpr graph::Colour kFixed[] = {
        {245, 245, 245}, {194, 194, 194}, {100, 100, 100}, {255, 0, 0}, {0, 0, 0}, {0, 235, 12}};
    // The upper index must follow the length of kFixed, here six colours.
    if (in.ConsumeBool()) return kFixed[in.ConsumeIntegralInRange<std::size_t>(0, 5)];
    return {in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
}

struct Request {
    graph::GraphRequest request;
    graph::GraphStyle style;
    int scale = 1;
    int64_t sample_time = kLogTime;
};

// The order of the draws gives the input bytes their meaning, so adding or moving one changes what
// a saved input stands for. When the bytes run out, a ranged draw returns its lower bound, so even
// an empty input yields a request of one column and height 0.
Request request_of(FuzzedDataProvider& in) {
    Request r;
    graph::GraphRequest& a = r.request;
    a.columns = in.ConsumeIntegralInRange<int32_t>(1, kMaxColumns);
    a.data_height = in.ConsumeIntegralInRange<int32_t>(0, kMaxDataHeight);
    a.xscale = in.ConsumeFloatingPointInRange<double>(0.05, kMaxScale);
    a.yscale = in.ConsumeFloatingPointInRange<double>(0.05, kMaxScale);
    a.newest_at_right = in.ConsumeBool();
    // Against rows 300 seconds apart, a column can cover a fifth of a row, or with 86400 more than
    // the whole log of 59700 seconds.
    static constexpr int32_t kSteps[] = {300, 1800, 7200, 86400, 60};
    a.seconds_per_column = kSteps[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    a.bits = in.ConsumeBool();
    a.tick_intervals = in.ConsumeIntegralInRange<int32_t>(0, 12);
    a.tick_factor = in.ConsumeFloatingPointInRange<double>(0.1, 4);
    a.peaks = in.ConsumeBool();
    // The logged values stay below 96000, so these two bounds can land below, among or above them.
    a.maxvi = in.ConsumeIntegralInRange<int64_t>(0, 200000);
    a.maxvo = in.ConsumeIntegralInRange<int64_t>(0, 200000);
    graph::GraphStyle& s = r.style;
    s.in_area = colour(in);
    s.out_line = colour(in);
    s.in_peak = colour(in);
    s.out_peak = colour(in);
    s.percent_line = colour(in);
    s.percentage = in.ConsumeBool();
    s.transparent = in.ConsumeBool();
    s.border = in.ConsumeBool();
    s.arrow = in.ConsumeBool();
    s.in_series = in.ConsumeBool();
    s.out_series = in.ConsumeBool();
    // Depends on a.bits, so it has to come after that draw.
    s.legends = graph::default_legends(a.bits);
    r.scale = in.ConsumeIntegralInRange<int>(graph::kMinScaleFactor, graph::kMaxScaleFactor);
    const graph::Canvas c = graph::canvas_of(a, s);
    // Pixels grow with the square of the scale: 730 x 335 is 244550, and at scale 2 it is 978200,
    // above 524288, so the scale drops to 1. The first factor is widened to keep the product in 64
    // bits.
    if (int64_t{c.width} * c.height * r.scale * r.scale > kMaxScaledPixels) r.scale = 1;
    // From 50 minutes before the newest row to 25 hours after it, which is past the length of the
    // log, so a graph may also lie wholly beyond the data.
    r.sample_time = kLogTime + in.ConsumeIntegralInRange<int64_t>(-3000, 90000);
    return r;
}

// Owns an image decoded by libgd from a file in memory. im is null when decoding fails, so callers
// check it before use. It is separate from graph::GdImage, which holds the image libgd drew.
struct GdImage {
    explicit GdImage(const std::string& png)
        : im(gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data()))) {}
    ~GdImage() {
        if (im != nullptr) gdImageDestroy(im);
    }
    // A copy would destroy the same image twice.
    GdImage(const GdImage&) = delete;
    GdImage& operator=(const GdImage&) = delete;
    gdImagePtr im;
};

// The file read without libgd: what it shows, entry by entry and pixel by pixel.
struct Reading {
    uint32_t width = 0, height = 0;
    std::vector<std::array<int, 4>> palette;  // r, g, b, libgd's alpha
    // One byte per pixel whatever the file's bit depth, so rows can be compared with libgd's
    // palette rows directly.
    std::vector<uint8_t> pixels;              // entries, row by row
};

// Most significant byte first, as PNG stores its numbers: 00 00 01 02 gives 258. Four bytes must
// be readable at p.
uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Walks the chunks to collect palette, alphas and compressed data, inflates the data in one go,
// then puts the pixels of the seven passes in place. Any departure from the expected layout is a
// finding, so a returned Reading is complete.
Reading read_independently(const std::string& file) {
    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    require(file.size() >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0, "no PNG signature");
    Reading r;
    int depth = 0;
    std::vector<unsigned char> idat, alphas;
    std::vector<std::string> order;
    for (std::size_t pos = 8;;) {
        // Twelve bytes are the least a chunk takes: length, type and CRC, four each. Passing this
        // also keeps the subtraction in the next check from wrapping below zero.
        require(pos + 12 <= file.size(), "the file ends inside a chunk");
        const uint32_t length = be32(data + pos);
        require(length <= file.size() - pos - 12, "a chunk runs past the file");
        const std::string type(file, pos + 4, 4);
        const unsigned char* body = data + pos + 8;
        // The CRC covers the type and the data but not the length field, hence the start at pos +
        // 4 and the four extra bytes.
        require(crc32(crc32(0, nullptr, 0), data + pos + 4, length + 4) == be32(body + length),
                "a chunk's CRC is wrong");
        // Moves to the next chunk before the type is handled, which lets the IEND branch compare
        // pos with the file's end; body still points into the current chunk.
        pos += 12 + length;
        // A run of IDAT chunks counts as one entry, since image data may be split freely. IDAT
        // chunks with another chunk between them would leave two entries and fail the order check.
        if (order.empty() || order.back() != "IDAT" || type != "IDAT") order.push_back(type);
        if (type == "IHDR") {
            require(length == 13, "IHDR's length");
            r.width = be32(body);
            r.height = be32(body + 4);
            depth = body[8];
            require(depth == 1 || depth == 2 || depth == 4 || depth == 8, "a bit depth");
            require(body[9] == 3 && body[10] == 0 && body[11] == 0 && body[12] == 1,
                    "not an Adam7 palette image");
        } else if (type == "PLTE") {
            // Alpha 0 is opaque on libgd's scale, and stays so for entries that tRNS does not
            // reach.
            for (uint32_t i = 0; i + 2 < length; i += 3) r.palette.push_back({body[i], body[i + 1], body[i + 2], 0});
        } else if (type == "tRNS") {
            alphas.assign(body, body + length);
        } else if (type == "IDAT") {
            // The IDAT bodies together form a single zlib stream, so they are joined before
            // inflating.
            idat.insert(idat.end(), body, body + length);
        } else if (type == "IEND") {
            require(pos == file.size(), "data after IEND");
            break;
        }
    }
    const std::vector<std::string> with_alpha{"IHDR", "PLTE", "tRNS", "pHYs", "IDAT", "IEND"};
    const std::vector<std::string> opaque{"IHDR", "PLTE", "pHYs", "IDAT", "IEND"};
    // Matching a whole list also proves that IHDR and PLTE were each seen once, so the size, depth
    // and palette used below are set.
    require(order == with_alpha || order == opaque, "chunks not in libgd's order");
    require(alphas.size() <= r.palette.size(), "tRNS longer than PLTE");
    require(!r.palette.empty() && r.palette.size() <= std::size_t{1} << depth, "PLTE's length");
    // PNG's 255 for opaque becomes 0, and its 0 for transparent becomes 127.
    for (std::size_t i = 0; i < alphas.size(); ++i) r.palette[i][3] = 127 - (alphas[i] >> 1);

    // Adam7, every row unfiltered.
    static constexpr uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::size_t raw_size = 0;
    for (const auto& p : kPasses) {
        // A pass lists first column, first row, column step and row step. The division rounds up:
        // width 10 in the pass {4, 0, 8, 8} gives (10 - 4 + 7) / 8 = 1 column. The test before it
        // keeps the unsigned subtraction from wrapping on narrow images.
        const uint64_t columns = r.width > p[0] ? (r.width - p[0] + p[2] - 1) / p[2] : 0;
        const uint64_t rows = r.height > p[1] ? (r.height - p[1] + p[3] - 1) / p[3] : 0;
        // A row is a filter byte plus its pixels rounded up to whole bytes: 10 columns at depth 2
        // take 20 bits, so 1 + 3 bytes. A pass without columns has no rows at all, not even filter
        // bytes.
        if (columns > 0) raw_size += rows * (1 + (columns * depth + 7) / 8);
    }
    // With the spare byte, a stream one byte too long still inflates and then fails the size
    // check; a longer one makes uncompress fail.
    std::vector<unsigned char> raw(raw_size + 1);
    uLongf got = raw.size();
    require(uncompress(raw.data(), &got, idat.data(), idat.size()) == Z_OK, "the image data does not inflate");
    require(got == raw_size, "the image data's size");
    r.pixels.assign(static_cast<std::size_t>(r.width) * r.height, 0);
    std::size_t at = 0;
    for (const auto& p : kPasses) {
        const uint64_t columns = r.width > p[0] ? (r.width - p[0] + p[2] - 1) / p[2] : 0;
        if (columns == 0) continue;
        for (uint32_t y = p[1]; y < r.height; y += p[3]) {
            require(raw[at++] == 0, "a row with a filter");
            for (uint64_t i = 0; i < columns; ++i) {
                const uint64_t bit = i * depth;
                // The leftmost pixel sits in the highest bits. At depth 2, i = 5 starts at bit 10,
                // so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked to two bits.
                const int value = raw[at + bit / 8] >> (8 - depth - bit % 8) & ((1 << depth) - 1);
                r.pixels[static_cast<std::size_t>(y) * r.width + p[0] + i * p[2]] = static_cast<uint8_t>(value);
            }
            // Skips the padding bits too, as the next row starts on a byte boundary.
            at += (columns * depth + 7) / 8;
        }
    }
    return r;
}

// The data of a file's first chunk of that type, or "" when there is none.
std::string chunk(const std::string& file, const std::string& type) {
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t length = be32(reinterpret_cast<const unsigned char*>(file.data()) + pos);
        if (file.compare(pos + 4, 4, type) == 0) return file.substr(pos + 8, length);
        pos += 12 + std::size_t{length};
    }
    // Two files that both lack the chunk therefore compare equal, as with tRNS for an opaque
    // graph.
    return "";
}

// Same order and alpha scale as Reading::palette, so the two compare directly.
std::array<int, 4> colour_of(gdImagePtr im, int i) {
    return {gdImageRed(im, i), gdImageGreen(im, i), gdImageBlue(im, i), gdImageAlpha(im, i)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<korvel::log::LoadNotice> notices;
    const std::string text = fixed_log();
    require(korvel::log::parse_log(text, "fixed.log", g_log, notices) == korvel::log::FileLoad::kLoaded,
            "the fixed log does not load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Request r = request_of(in);
    if (!graph::within_drawing_limits(r.request, r.style)) return 0;
    const graph::GraphComputation computed =
        graph::compute_graph(r.request, g_log, r.style, r.sample_time);
    if (computed.status != graph::GraphComputation::kComputed) return 0;
    const graph::DrawnGraph drawn = graph::draw_graph(r.request, computed.values, r.style);
    if (drawn.status != graph::RenderOutcome::kRendered) return 0;  // a canvas of no width or height
    graph::Raster raster;
    graph::paint(drawn.drawing, raster);
    const graph::GdImage libgd = graph::draw_with_libgd(drawn.drawing);
    require(libgd.im != nullptr, "libgd could not make the image");

    // One scratch for every input, as for the graphs of one run.
    static graph::PngScratch scratch;
    std::string ours;
    // A value in the result means failure. The scratch may hold what earlier inputs left, so
    // leftovers that reached the file would show in the comparisons below.
    require(!graph::write_png(raster, r.scale, scratch, ours).has_value(), "the writer failed");
    int length = 0;
    // Encoded at the drawing's own size, since the scale is applied by the writer alone; the loops
    // below account for it.
    void* bytes = gdImagePngPtr(libgd.im, &length);
    require(bytes != nullptr, "libgd could not encode the image");
    const std::string theirs(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    gdFree(bytes);

    // What libgd chooses for the file, its size aside, is the writer's choice.
    require(ours.size() > 25 && ours[24] == theirs[24], "the bit depth differs");
    require(chunk(ours, "pHYs") == chunk(theirs, "pHYs"), "the resolution differs");
    require(chunk(ours, "tRNS") == chunk(theirs, "tRNS"), "the transparency chunk differs");
    require(chunk(ours, "PLTE") == chunk(theirs, "PLTE"), "the palette chunk differs");

    const GdImage want(theirs);
    const GdImage got(ours);
    require(want.im != nullptr && got.im != nullptr, "libgd cannot read a file");
    const int s = r.scale;
    const int w = gdImageSX(want.im), h = gdImageSY(want.im);
    require(gdImageSX(got.im) == w * s && gdImageSY(got.im) == h * s, "the size is not libgd's times the scale");
    // Equal counts come first because the loop below indexes both palettes with the same i.
    require(gdImageColorsTotal(got.im) == gdImageColorsTotal(want.im), "the palette's size");
    for (int i = 0; i < gdImageColorsTotal(want.im); ++i) {
        require(colour_of(got.im, i) == colour_of(want.im, i), "a palette entry differs");
    }
    // libgd reports -1 when no entry is transparent, so this covers opaque graphs as well.
    require(gdImageGetTransparent(got.im) == gdImageGetTransparent(want.im), "the transparency");
    const Reading read = read_independently(ours);
    require(read.width == static_cast<uint32_t>(w * s) && read.height == static_cast<uint32_t>(h * s),
            "the independent size");
    require(static_cast<int>(read.palette.size()) == gdImageColorsTotal(want.im), "the independent palette's size");
    for (std::size_t i = 0; i < read.palette.size(); ++i) {
        require(read.palette[i] == colour_of(want.im, static_cast<int>(i)), "an independent palette entry");
    }
    // Row by row, each expected row widened once: a comparison per pixel
    // would be traced by the fuzzer's instrumentation, and slow it tenfold.
    std::vector<unsigned char> expected(static_cast<std::size_t>(w) * s);
    for (int y = 0; y < h * s; ++y) {
        // Integer division maps a scaled position to its source pixel: at scale 3, columns 6 to 8
        // all come from column 2. The values are palette indices, which mean the same colour in
        // both files because the palettes were found equal entry by entry.
        for (int x = 0; x < w * s; ++x) expected[x] = want.im->pixels[y / s][x / s];
        require(std::memcmp(got.im->pixels[y], expected.data(), expected.size()) == 0,
                "a pixel libgd reads differs");
        require(std::memcmp(read.pixels.data() + static_cast<std::size_t>(y) * read.width,
                            expected.data(), expected.size()) == 0,
                "a pixel read independently differs");
    }
    return 0;
}
