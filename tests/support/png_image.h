// A written PNG decoded with libgd, for tests that check pixels; and the
// same file read by a second, independent decoder and by pngcheck, so that a
// fault of the tool's PNG writer cannot hide behind one reader's tolerance.
#pragma once

#include <gd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel::testing {

using RGB = std::array<int, 3>;

// What tests/support/png_image.py (Python's zlib; the chunk checks,
// unfiltering and de-interlacing its own) reads from a file.
struct PngReading {
    bool skipped = false;  // python3 is not installed
    std::string error;     // "" when it was read
    int width = 0, height = 0;
    // "DEPTH INTERLACE CHUNK...", a run of IDATs as one, pHYs with its values
    std::string layout;
    // red, green, blue and alpha as libgd keeps it (0 opaque to 127 clear)
    std::vector<std::array<int, 4>> palette;
    // CRC-32 of each row's palette entries, one byte a pixel: with the
    // palettes the same, the same entries are the same colours
    std::vector<uint32_t> row_crcs;
};

struct PngImage {
    // im stays null when the file is missing or not a PNG. A file libgd
    // reads is checked too: pngcheck must pass it without a warning, and
    // the independent reading must give libgd's size, interlacing, palette
    // and pixels (a test failure otherwise; a missing tool fails under CI
    // and skips the check elsewhere).
    explicit PngImage(const std::string& path);
    ~PngImage();
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    RGB at(int x, int y) const;
    // Pixels of that colour in the rectangle, both corners included.
    int count(int x1, int y1, int x2, int y2, const RGB& colour) const;

    gdImagePtr im = nullptr;
    PngReading reading;  // of a file libgd read
};

// Another program's PNG (rsvg-convert's, of an SVG), in any colour type,
// decoded by libgd as true colour: what it shows by (x, y).
struct DrawnColours {
    explicit DrawnColours(const std::string& path);
    ~DrawnColours();
    DrawnColours(const DrawnColours&) = delete;
    DrawnColours& operator=(const DrawnColours&) = delete;
    RGB at(int x, int y) const;
    gdImagePtr im = nullptr;  // null when the file is missing or no PNG
};

PngReading read_png_independently(const std::string& path);

// "" when `pngcheck -v` passes the file without a warning, else its output.
std::string pngcheck_complaints(const std::string& path);

// The rows of a libgd image digested as PngReading's are.
std::vector<uint32_t> row_crcs(gdImagePtr im);

// `png`, written for `image`, against what libgd's own encoder writes for
// it, both put in `dir` and read back by libgd and independently: the same
// size, bit depth, interlacing and chunks, the same palette in the same
// order with the same transparency, and every pixel the same.
void expect_png_as_libgd_writes(gdImagePtr image, const std::string& png, const std::string& dir);

}  // namespace korvel::testing
