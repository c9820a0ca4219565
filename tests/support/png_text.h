// Text drawn into a decoded PNG, checked glyph by glyph against libgd's small
// font (6 × 13): shared by the renderer's own tests and those that check a
// graph the binary wrote.
#pragma once

#include <gd.h>
#include <gdfonts.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "png_image.h"

namespace korvel::testing {

// Pixels a check leaves out, where other marks cross the text.
using Skip = std::function<bool(int, int)>;

// Each cell pixel of the text: the glyph's pixels in `colour`, the others
// in anything else. `up` is gdImageStringUp's layout: glyph row r, column c
// of character i lands at (x + r, y − i × w − c).
inline void expect_text(const PngImage& png, int x, int y, const std::string& text,
                        const RGB& colour, bool up = false, const Skip& skip = nullptr) {
    const gdFontPtr f = gdFontGetSmall();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int glyph = (static_cast<unsigned char>(text[i]) - f->offset) * f->h * f->w;
        for (int r = 0; r < f->h; ++r) {
            for (int c = 0; c < f->w; ++c) {
                const int n = static_cast<int>(i);
                const int px = up ? x + r : x + n * f->w + c;
                const int py = up ? y - n * f->w - c : y + r;
                if (skip && skip(px, py)) continue;
                const bool set = f->data[glyph + r * f->w + c] != 0;
                EXPECT_EQ(png.at(px, py) == colour, set)
                    << "'" << text << "' char " << i << " at (" << px << ", " << py << ")";
            }
        }
    }
}

}  // namespace korvel::testing
