// The PNG encoder for a finished palette raster: the pixels, palette and
// transparency libgd's own encoder would write for the same picture (its
// bit depth, palette order, tRNS and pHYs, Adam7), every row unfiltered and
// all scanlines deflated in one libdeflate call, several times faster than
// libgd's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/system_failure.h"
#include "graph/graph_style.h"
#include "raster.h"

struct libdeflate_compressor;

namespace korvel::graph {

// Bytes kept from one image to the next, never cleared: each use writes
// what it reads.
struct PngBuffer {
    std::unique_ptr<unsigned char[]> data;
    std::size_t capacity = 0;
    // At least n bytes (may throw std::bad_alloc).
    unsigned char* reserve(std::size_t n);
};

// What a PNG write reuses: the compressor and the scanline and compressed
// buffers, so the graphs of one run allocate them once.
struct PngScratch {
    PngScratch() = default;
    ~PngScratch();
    PngScratch(const PngScratch&) = delete;
    PngScratch& operator=(const PngScratch&) = delete;

    libdeflate_compressor* compressor = nullptr;
    PngBuffer scanlines;
    PngBuffer compressed;
    PngBuffer scaled_row;
};

// Replaces `png` with the file of `image`, each of its pixels repeated
// `scale` times across and down. A failure is a write's: ENOMEM when memory
// ran out, EINVAL for an image of no pixels or with no colour allocated, a
// scale outside kMinScaleFactor..kMaxScaleFactor or a side longer than a
// PNG's 2^31 - 1 pixels; `png` is then empty.
std::optional<base::SystemFailure> write_png(const Raster& image, int scale, PngScratch& scratch,
                                             std::string& png);

}  // namespace korvel::graph
