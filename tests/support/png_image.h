// A written PNG decoded with libgd, for tests that check pixels.
#pragma once

#include <gd.h>

#include <array>
#include <string>

namespace korvel::testing {

using RGB = std::array<int, 3>;

struct PngImage {
    // im stays null when the file is missing or not a PNG.
    explicit PngImage(const std::string& path);
    ~PngImage();
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    RGB at(int x, int y) const;
    // Pixels of that colour in the rectangle, both corners included.
    int count(int x1, int y1, int x2, int y2, const RGB& colour) const;

    gdImagePtr im = nullptr;
};

}  // namespace korvel::testing
