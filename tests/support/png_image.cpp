// Decoding goes through the same libgd the tool draws with, so a pixel's
// colour is read back exactly as it was allocated; the second reading and
// pngcheck run as programs, on the file as it lies on disk.
#include "png_image.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <sstream>

#include "korvel_run.h"
#include "program_run.h"

namespace korvel::testing {

namespace {

// The tool's absence: a failure under CI, else the check is left out.
bool have_tool(const std::string& path, const char* name) {
    // An empty path means the program was not found. False tells the caller to leave its check
    // out, even where a failure has been recorded.
    if (!path.empty()) return true;
    if (under_ci()) ADD_FAILURE() << name << " is not installed (scripts/deps.sh installs it)";
    return false;
}

std::array<int, 4> colour_of(gdImagePtr im, int index) {
    // The order red, green, blue, alpha is also the one in which read_png_independently unpacks a
    // palette word, so the two compare directly.
    return {gdImageRed(im, index), gdImageGreen(im, index), gdImageBlue(im, index),
            gdImageAlpha(im, index)};
}

// Holds the separate reader's result against libgd's decoding of the same file: size, interlacing,
// palette in order, then pixels by one checksum per row.
void expect_reading_matches(const std::string& path, const PngReading& r, gdImagePtr im) {
    if (!r.error.empty()) {
        ADD_FAILURE() << path << ": the independent reader: " << r.error;
        return;
    }
    EXPECT_EQ(r.width, gdImageSX(im)) << path;
    EXPECT_EQ(r.height, gdImageSY(im)) << path;
    // The third character of the layout is compared as the interlace flag, 1 or 0.
    EXPECT_EQ(r.layout.substr(2, 1), gdImageGetInterlaced(im) ? "1" : "0") << path << ": " << r.layout;
    std::vector<std::array<int, 4>> palette;
    for (int i = 0; i < gdImageColorsTotal(im); ++i) palette.push_back(colour_of(im, i));
    EXPECT_EQ(r.palette, palette) << path;
    const std::vector<uint32_t> crcs = row_crcs(im);
    // Must stop here on a mismatch, as the loop below indexes both lists by the same row.
    ASSERT_EQ(r.row_crcs.size(), crcs.size()) << path;
    for (std::size_t y = 0; y < crcs.size(); ++y) {
        if (r.row_crcs[y] != crcs[y]) {
            ADD_FAILURE() << path << ": row " << y << " reads otherwise than libgd reads it";
            return;
        }
    }
}

}  // namespace

PngImage::PngImage(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        im = gdImageCreateFromPng(f);
        std::fclose(f);
    }
    // An undecodable file ends here without a failure, so callers test im themselves, as
    // expect_png_as_libgd_writes does.
    if (im == nullptr) return;
    EXPECT_EQ(pngcheck_complaints(path), "") << path;
    reading = read_png_independently(path);
    if (!reading.skipped) expect_reading_matches(path, reading, im);
}

PngImage::~PngImage() {
    if (im) gdImageDestroy(im);
}

RGB PngImage::at(int x, int y) const {
    // In a palette image c is an index, which the gdImageRed family looks up in the palette.
    const int c = gdImageGetPixel(im, x, y);
    return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}

// Both corners are inclusive: (0, 0) to (9, 4) covers 10 * 5 = 50 pixels. Reversed corners give 0.
int PngImage::count(int x1, int y1, int x2, int y2, const RGB& colour) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) n += at(x, y) == colour;
    }
    return n;
}

// Only decodes the file; unlike PngImage it runs neither pngcheck nor the independent reader.
DrawnColours::DrawnColours(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        im = gdImageCreateFromPng(f);
        std::fclose(f);
    }
}

DrawnColours::~DrawnColours() {
    if (im != nullptr) gdImageDestroy(im);
}

RGB DrawnColours::at(int x, int y) const {
    // Gives a packed colour for palette and true-colour images alike, so no palette lookup is
    // needed here.
    const int c = gdImageGetTrueColorPixel(im, x, y);
    return {gdTrueColorGetRed(c), gdTrueColorGetGreen(c), gdTrueColorGetBlue(c)};
}

// Ends in one of three ways: skipped set when there is no python3, error set when the script exits
// with a nonzero status, or the fields filled from its output.
PngReading read_png_independently(const std::string& path) {
    PngReading r;
    // Debian's own (scripts/deps.sh installs it) before any on PATH: a
    // version manager's shim costs a quarter of a second a start.
    const std::string python =
        ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : find_program("python3");
    if (!have_tool(python, "python3")) {
        r.skipped = true;
        return r;
    }
    const Result run = run_program({python, KORVEL_PNG_READER, "rows", path});
    if (run.status != 0) {
        r.error = "status " + std::to_string(run.status) + ": " + run.err;
        return r;
    }
    // The first word of a line says what it holds; a line with none of the three keywords is
    // itself a row's checksum in hex, so line order is row order.
    std::istringstream lines(run.out);
    std::string line, word;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        words >> word;
        if (word == "size") {
            words >> r.width >> r.height;
        } else if (word == "layout") {
            // Skips the space after the keyword and keeps the rest of the line whole, inner spaces
            // included.
            std::getline(words >> std::ws, r.layout);
        } else if (word == "palette") {
            while (words >> word) {
                // Each word packs four bytes, first channel highest: 0a141e7f gives 10, 20, 30,
                // 127.
                const unsigned long v = std::stoul(word, nullptr, 16);
                r.palette.push_back({static_cast<int>(v >> 24), static_cast<int>(v >> 16 & 255),
                                     static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)});
            }
        } else {
            r.row_crcs.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return r;
}

// Returns an empty string when pngcheck passes the file without a warning or is not installed,
// else its status and full output, ready for a failure message.
std::string pngcheck_complaints(const std::string& path) {
    const std::string pngcheck = find_program("pngcheck");
    if (!have_tool(pngcheck, "pngcheck")) return "";
    const Result run = run_program({pngcheck, "-v", path});
    const std::string said = run.out + run.err;
    // The leading newline makes the phrase count only at the start of a line, after some earlier
    // output.
    const bool passed = run.status == 0 && said.find("\nNo errors detected in ") != std::string::npos;
    // The file's own name is left out of the search: a temporary directory
    // may be called korvel-test-XWARnt.
    std::string lower;
    for (std::size_t at = 0; at < said.size();) {
        // An empty path would match at every position and advance by nothing, so the loop would
        // never end; hence the test for it.
        if (!path.empty() && said.compare(at, path.size(), path) == 0) {
            at += path.size();
            continue;
        }
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(said[at++])));
    }
    if (passed && lower.find("warn") == std::string::npos) return "";
    return "pngcheck status " + std::to_string(run.status) + ":\n" + said;
}

std::vector<uint32_t> row_crcs(gdImagePtr im) {
    std::vector<uint32_t> crcs;
    for (int y = 0; y < gdImageSY(im); ++y) {
        // One byte per pixel, the palette index, so the image must be a palette image: libgd keeps
        // true-colour pixels in another array.
        crcs.push_back(libdeflate_crc32(0, im->pixels[y], static_cast<std::size_t>(gdImageSX(im))));
    }
    return crcs;
}

// Encodes `image` with libgd, writes that and `png` into `dir`, and loads both through PngImage,
// so each file also passes through pngcheck and the independent reader before the two are
// compared.
void expect_png_as_libgd_writes(gdImagePtr image, const std::string& png, const std::string& dir) {
    int size = 0;
    void* theirs = gdImagePngPtr(image, &size);
    ASSERT_NE(theirs, nullptr) << "libgd could not encode the image";
    const std::string libgd_file = dir + "/libgd.png";
    const std::string our_file = dir + "/ours.png";
    write_file(libgd_file, std::string(static_cast<const char*>(theirs), static_cast<std::size_t>(size)));
    // The encoded buffer belongs to the caller and has been copied into the file by now.
    gdFree(theirs);
    write_file(our_file, png);

    const PngImage want(libgd_file);
    const PngImage got(our_file);
    ASSERT_NE(want.im, nullptr);
    ASSERT_NE(got.im, nullptr) << "libgd cannot read the file";
    // Sizes must agree before the pixel loops, which index both images by want's bounds.
    ASSERT_EQ(gdImageSX(got.im), gdImageSX(want.im));
    ASSERT_EQ(gdImageSY(got.im), gdImageSY(want.im));
    EXPECT_EQ(gdImageGetInterlaced(got.im), gdImageGetInterlaced(want.im));
    EXPECT_EQ(gdImageGetTransparent(got.im), gdImageGetTransparent(want.im));
    ASSERT_EQ(gdImageColorsTotal(got.im), gdImageColorsTotal(want.im));
    for (int i = 0; i < gdImageColorsTotal(want.im); ++i) {
        EXPECT_EQ(colour_of(got.im, i), colour_of(want.im, i)) << "palette entry " << i;
    }
    // Palette indices are compared, not colours, so two entries of equal colour still count as
    // different. Only the first five are described: 40 differing pixels give five messages, then
    // the total of 40.
    int differing = 0;
    for (int y = 0; y < gdImageSY(want.im); ++y) {
        for (int x = 0; x < gdImageSX(want.im); ++x) {
            if (got.im->pixels[y][x] == want.im->pixels[y][x]) continue;
            if (++differing <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): entry " << int{got.im->pixels[y][x]}
                              << " instead of " << int{want.im->pixels[y][x]};
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The independent reader sees the same file layout, palette and pixels.
    if (!want.reading.skipped && !got.reading.skipped) {
        EXPECT_EQ(got.reading.layout, want.reading.layout);
        EXPECT_EQ(got.reading.palette, want.reading.palette);
        EXPECT_EQ(got.reading.row_crcs, want.reading.row_crcs);
    }
}

}  // namespace korvel::testing
