// The key a graph shows with "Y": each series it draws, by name and colour,
// laid out in lines under the graph. The canvas takes its height from this
// layout and the decorations draw it, so both agree.
#pragma once

#include <array>
#include <cstddef>

#include "graph/graph_request.h"
#include "graph/graph_style.h"

namespace korvel::graph {

// Every series a graph can draw: in, out, in peak, out peak, percent.
constexpr std::size_t kMaxKeyEntries = 5;

// The title's and the key's texts keep this far from the canvas's left and
// right edges, clear of the border.
constexpr int kTextLineInset = 8;

// An entry: a square of its colour, a gap, the name.
constexpr int kKeySquare = 7;
constexpr int kKeyGap = 4;

struct KeyEntry {
    const char* name = "";
    Colour colour{};
    int x = 0;     // the square's left column
    int line = 0;  // 0 the key's first line
};

struct KeyLayout {
    std::array<KeyEntry, kMaxKeyEntries> entries{};
    std::size_t count = 0;
    int lines = 1;  // at least one, also when nothing is drawn
};

// The entries of the series the graph draws, in the order they are drawn,
// from the data area's left edge on, a new line where the next entry would
// pass the canvas's inner right edge. `width` is the canvas's.
KeyLayout key_layout(const GraphRequest& request, const GraphStyle& style, int width);

}  // namespace korvel::graph
