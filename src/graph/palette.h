// The palette of a graph's picture: up to 256 colours in the order they
// were taken, each with libgd's 7-bit alpha, and the one shown transparent.
// Colours are taken by libgd's rules, so every index, and with them the
// PNG's palette, is the one libgd gives.
#pragma once

#include <array>
#include <cstdint>

#include "graph/graph_style.h"

namespace korvel::graph {

constexpr int kMaxPaletteEntries = 256;
// libgd's alpha: 0 is opaque, 127 fully clear.
constexpr uint8_t kOpaque = 0;
constexpr uint8_t kClear = 127;

struct Palette {
    int count = 0;
    std::array<Colour, kMaxPaletteEntries> colours{};
    std::array<uint8_t, kMaxPaletteEntries> alpha{};
    int transparent = -1;  // the entry shown transparent, or none
};

// The next entry, opaque, also when the colour is there already; -1 when
// the palette is full.
int allocate_colour(Palette& p, const Colour& colour);

// What a brush's colour gets: the first entry of exactly that colour, opaque
// and not the transparent one, else a new entry, else (the palette full) the
// nearest such entry.
int resolve_colour(Palette& p, const Colour& colour);

// Makes `index` the transparent entry, the one before it opaque again; -1
// makes none the transparent entry, as libgd does, leaving its alpha clear.
void set_transparent(Palette& p, int index);

}  // namespace korvel::graph
