// Decoding goes through the same libgd the tool draws with, so a pixel's
// colour is read back exactly as it was allocated.
#include "png_image.h"

#include <cstdio>

namespace korvel::testing {

PngImage::PngImage(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        im = gdImageCreateFromPng(f);
        std::fclose(f);
    }
}

PngImage::~PngImage() {
    if (im) gdImageDestroy(im);
}

RGB PngImage::at(int x, int y) const {
    const int c = gdImageGetPixel(im, x, y);
    return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}

int PngImage::count(int x1, int y1, int x2, int y2, const RGB& colour) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) n += at(x, y) == colour;
    }
    return n;
}

}  // namespace korvel::testing
