// The one font a graph's texts are drawn in, 6 pixels wide and 13 high, a
// glyph for each of the 256 byte values.
#pragma once

namespace korvel::graph {

constexpr int kFontWidth = 6;
constexpr int kFontHeight = 13;
constexpr int kFontGlyphs = 256;

// Row `row` (0 the top) of byte c's glyph, pixel `column` in bit `column`.
unsigned glyph_row(unsigned char c, int row);

}  // namespace korvel::graph
