// Writes the PNG of a palette raster in the layout libgd's encoder gives
// the same picture (checked against gdImagePng by the tests), but with what libgd's
// trip through libpng costs left out: no per-row filter search, the seven
// Adam7 passes packed straight from the pixel rows into one buffer, and one
// libdeflate call in place of zlib's stream.
#include "png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <new>

namespace korvel::graph {

namespace {

constexpr int kCompressionLevel = 6;  // libgd's default level, zlib's
constexpr std::size_t kMaxChunkData = 0x7fffffff;  // the longest chunk PNG allows
constexpr unsigned char kColourTypePalette = 3;
constexpr unsigned char kInterlaceAdam7 = 1;
constexpr unsigned char kFilterNone = 0;
constexpr unsigned char kUnitMetre = 1;
constexpr unsigned kResolution = 96;  // dots per inch, libgd's for a new image
constexpr uint64_t kMaxSide = 0x7fffffff;  // pixels, a PNG's width or height

// Adam7: where each pass starts and how far apart its pixels lie.
struct Pass {
    std::size_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 7> kAdam7{{
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
}};

// The palette as libgd writes it: the entries in their order; when any is
// not opaque, those come first, in order, so tRNS holds only them, and the
// opaque ones follow from the end backwards.
struct FilePalette {
    int size = 0;
    int translucent = 0;  // the entries tRNS holds
    // By palette index; an index never allocated becomes entry 0.
    std::array<unsigned char, kMaxPaletteEntries> entry_of{};
    std::array<unsigned char, 3 * kMaxPaletteEntries> rgb{};
    std::array<unsigned char, kMaxPaletteEntries> opacity{};
};

FilePalette file_palette(const Palette& palette) {
    FilePalette p;
    p.size = std::clamp(palette.count, 0, kMaxPaletteEntries);
    for (int i = 0; i < p.size; ++i) p.translucent += palette.alpha[i] != kOpaque;
    int front = 0;
    int back = p.size - 1;
    for (int i = 0; i < p.size; ++i) {
        const int alpha = palette.alpha[i];
        int at = 0;
        if (p.translucent == 0) {
            at = front++;
        } else if (alpha != kOpaque) {
            at = front++;
            // libgd's 7-bit alpha (127 clear) as an 8-bit opacity.
            p.opacity[at] = static_cast<unsigned char>(255 - ((alpha << 1) + (alpha >> 6)));
        } else {
            at = back--;
        }
        p.entry_of[i] = static_cast<unsigned char>(at);
        for (int k = 0; k < 3; ++k) p.rgb[3 * at + k] = static_cast<unsigned char>(palette.colours[i][k]);
    }
    return p;
}

// libgd's choice: the fewest bits that hold every entry.
int bit_depth(int colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// Dots per inch as the pixels per metre libgd writes: rounded, then kept to
// 32 bits as libgd's conversion leaves it.
uint32_t pixels_per_metre(unsigned int dpi) {
    return static_cast<uint32_t>(static_cast<uint64_t>(dpi / 0.0254 + 0.5));
}

std::size_t pass_extent(std::size_t extent, std::size_t start, std::size_t step) {
    return extent > start ? (extent - start + step - 1) / step : 0;
}

std::size_t row_bytes(std::size_t pixels, int depth) {
    return (pixels * static_cast<std::size_t>(depth) + 7) / 8;
}

// `count` pixels of `row` from x on, `step` apart, through `map`, packed high
// bits first; the unused low bits of the last byte are 0. A null map: each
// pixel is its entry already. A kStep other than 0 is the step, known when
// compiled: the last two passes, three quarters of the pixels, take 1 and 2.
template <int kDepth, bool kMapped, std::size_t kStep>
unsigned char* pack(const unsigned char* row, const unsigned char* map, std::size_t x,
                    std::size_t step, std::size_t count, unsigned char* out) {
    constexpr std::size_t kPerByte = 8 / kDepth;
    if constexpr (kStep != 0) step = kStep;
    const auto entry = [&](std::size_t at) -> unsigned { return kMapped ? map[row[at]] : row[at]; };
    for (std::size_t whole = count / kPerByte; whole > 0; --whole) {
        unsigned v = 0;
        for (std::size_t k = 0; k < kPerByte; ++k, x += step) v = v << kDepth | entry(x);
        *out++ = static_cast<unsigned char>(v);
    }
    if (const std::size_t rest = count % kPerByte; rest > 0) {
        unsigned v = 0;
        for (std::size_t k = 0; k < rest; ++k, x += step) v = v << kDepth | entry(x);
        *out++ = static_cast<unsigned char>(v << (kDepth * (kPerByte - rest)));
    }
    return out;
}

template <int kDepth, bool kMapped>
unsigned char* pack(const unsigned char* row, const unsigned char* map, std::size_t x,
                    std::size_t step, std::size_t count, unsigned char* out) {
    switch (step) {
        case 1: return pack<kDepth, kMapped, 1>(row, map, x, step, count, out);
        case 2: return pack<kDepth, kMapped, 2>(row, map, x, step, count, out);
        default: return pack<kDepth, kMapped, 0>(row, map, x, step, count, out);
    }
}

template <bool kMapped>
unsigned char* pack(int depth, const unsigned char* row, const unsigned char* map, std::size_t x,
                    std::size_t step, std::size_t count, unsigned char* out) {
    switch (depth) {
        case 1: return pack<1, kMapped>(row, map, x, step, count, out);
        case 2: return pack<2, kMapped>(row, map, x, step, count, out);
        case 4: return pack<4, kMapped>(row, map, x, step, count, out);
        default: return pack<8, kMapped>(row, map, x, step, count, out);
    }
}

unsigned char* pack(int depth, const unsigned char* row, const unsigned char* map, std::size_t x,
                    std::size_t step, std::size_t count, unsigned char* out) {
    return map != nullptr ? pack<true>(depth, row, map, x, step, count, out)
                          : pack<false>(depth, row, map, x, step, count, out);
}

// Whether every index is its own entry in the file, as with no translucent
// entry: then the pixels need no mapping.
bool same_entries(const FilePalette& p) {
    for (int i = 0; i < p.size; ++i) {
        if (p.entry_of[static_cast<std::size_t>(i)] != i) return false;
    }
    return true;
}

// The filter byte and packed pixels of every row of every pass, in file
// order; with a scale, each source row is widened once per pass row.
std::size_t fill_scanlines(const Raster& im, int scale, const FilePalette& palette, int depth,
                           PngScratch& s) {
    const auto factor = static_cast<std::size_t>(scale);
    const auto source_width = static_cast<std::size_t>(im.width);
    const std::size_t width = source_width * factor;
    const std::size_t height = static_cast<std::size_t>(im.height) * factor;
    std::size_t total = 0;
    for (const Pass& p : kAdam7) {
        const std::size_t columns = pass_extent(width, p.x0, p.dx);
        if (columns > 0) total += pass_extent(height, p.y0, p.dy) * (1 + row_bytes(columns, depth));
    }
    unsigned char* const start = s.scanlines.reserve(total);
    unsigned char* const widened = factor > 1 ? s.scaled_row.reserve(width) : nullptr;
    unsigned char* out = start;
    const unsigned char* const map = same_entries(palette) ? nullptr : palette.entry_of.data();
    for (const Pass& p : kAdam7) {
        const std::size_t columns = pass_extent(width, p.x0, p.dx);
        if (columns == 0) continue;
        for (std::size_t y = p.y0; y < height; y += p.dy) {
            *out++ = kFilterNone;
            const unsigned char* source = im.pixels.data() + y / factor * source_width;
            if (widened == nullptr) {
                out = pack(depth, source, map, p.x0, p.dx, columns, out);
                continue;
            }
            for (std::size_t x = 0; x < source_width; ++x) {
                std::fill_n(widened + x * factor, factor, palette.entry_of[source[x]]);
            }
            out = pack(depth, widened, nullptr, p.x0, p.dx, columns, out);
        }
    }
    return total;
}

// PNG's numbers are 32 bits, most significant byte first.
void put_u32(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

void append_u32(std::string& out, uint32_t v) {
    unsigned char b[4];
    put_u32(b, v);
    out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void append_chunk(std::string& png, const char* type, const unsigned char* data, std::size_t n) {
    append_u32(png, static_cast<uint32_t>(n));
    const std::size_t typed = png.size();
    png.append(type, 4);
    if (n > 0) png.append(reinterpret_cast<const char*>(data), n);
    append_u32(png, libdeflate_crc32(0, png.data() + typed, n + 4));
}

base::SystemFailure write_failure(int error) { return base::SystemFailure{base::Step::kWrite, error, ""}; }

std::optional<base::SystemFailure> encode(const Raster& im, int scale, const FilePalette& palette,
                                          PngScratch& s, std::string& png) {
    const int depth = bit_depth(palette.size);
    const std::size_t raw = fill_scanlines(im, scale, palette, depth, s);
    if (s.compressor == nullptr) s.compressor = libdeflate_alloc_compressor(kCompressionLevel);
    if (s.compressor == nullptr) return write_failure(ENOMEM);
    const std::size_t bound = libdeflate_zlib_compress_bound(s.compressor, raw);
    unsigned char* const deflated = s.compressed.reserve(bound);
    const std::size_t size =
        libdeflate_zlib_compress(s.compressor, s.scanlines.data.get(), raw, deflated, bound);
    if (size == 0) return write_failure(ENOMEM);  // cannot happen within the bound

    const std::size_t chunks = (size + kMaxChunkData - 1) / kMaxChunkData;
    png.reserve(8 + 25 + 12 + 3 * palette.size + 12 + palette.translucent + 21 + 12 * chunks +
                size + 12);
    png.append("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13] = {};
    put_u32(header, static_cast<uint32_t>(im.width) * static_cast<uint32_t>(scale));
    put_u32(header + 4, static_cast<uint32_t>(im.height) * static_cast<uint32_t>(scale));
    header[8] = static_cast<unsigned char>(depth);
    header[9] = kColourTypePalette;
    header[12] = kInterlaceAdam7;  // compression 0 (deflate) and filter method 0 before it
    append_chunk(png, "IHDR", header, sizeof header);
    append_chunk(png, "PLTE", palette.rgb.data(), 3 * static_cast<std::size_t>(palette.size));
    if (palette.translucent > 0) {
        append_chunk(png, "tRNS", palette.opacity.data(), static_cast<std::size_t>(palette.translucent));
    }
    unsigned char resolution[9] = {};
    put_u32(resolution, pixels_per_metre(kResolution));
    put_u32(resolution + 4, pixels_per_metre(kResolution));
    resolution[8] = kUnitMetre;
    append_chunk(png, "pHYs", resolution, sizeof resolution);
    for (std::size_t at = 0; at < size; at += kMaxChunkData) {
        append_chunk(png, "IDAT", deflated + at, std::min(kMaxChunkData, size - at));
    }
    append_chunk(png, "IEND", nullptr, 0);
    return std::nullopt;
}

}  // namespace

unsigned char* PngBuffer::reserve(std::size_t n) {
    if (data == nullptr || n > capacity) {
        data.reset();  // the old bytes go before the new ones are taken
        capacity = 0;
        data = std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(n, 1));
        capacity = n;
    }
    return data.get();
}

PngScratch::~PngScratch() {
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
}

std::optional<base::SystemFailure> write_png(const Raster& image, int scale, PngScratch& scratch,
                                             std::string& png) {
    png.clear();
    if (image.width <= 0 || image.height <= 0 || scale < kMinScaleFactor ||
        scale > kMaxScaleFactor || uint64_t(image.width) * uint64_t(scale) > kMaxSide ||
        uint64_t(image.height) * uint64_t(scale) > kMaxSide ||
        image.pixels.size() != uint64_t(image.width) * uint64_t(image.height)) {
        return write_failure(EINVAL);
    }
    const FilePalette palette = file_palette(image.palette);
    if (palette.size == 0) return write_failure(EINVAL);  // libgd refuses it too
    try {
        std::optional<base::SystemFailure> failed = encode(image, scale, palette, scratch, png);
        if (failed) png.clear();
        return failed;
    } catch (const std::bad_alloc&) {
        png.clear();
        return write_failure(ENOMEM);
    }
}

}  // namespace korvel::graph
