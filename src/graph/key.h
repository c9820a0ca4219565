// The key a graph shows with "Y", "P", "V" or "D": each series it draws, by
// name and colour (Y), the 95th percentile's value (P), the span's traffic
// (V) and the time stamp (D), laid out in lines under the graph. The canvas
// takes its height from this layout and the decorations draw it, so both
// agree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/key_figures.h"

namespace korvel::graph {

// The title's and the key's texts keep this far from the canvas's left and
// right edges, clear of the border.
constexpr int kTextLineInset = 8;

// An entry: a square of its colour, a gap, the text; the totals and the
// stamp are the text alone.
constexpr int kKeySquare = 7;
constexpr int kKeyGap = 4;

struct KeyEntry {
    std::string text;
    bool square = true;  // the square of `colour` before the text
    Colour colour{};
    int x = 0;     // the entry's left column
    int line = 0;  // 0 the key's first line
};

struct KeyLayout {
    std::vector<KeyEntry> entries;
    int lines = 1;  // at least one, also when nothing is drawn
};

// Whether a graph gets a key: for its series (Y) or for a figure.
bool has_key(const GraphStyle& style);

// The entries the style asks for, in this order: the series the graph draws
// (in the order they are drawn), the 95th percentile, the totals, the
// stamp; from the data area's left edge on, a new line where the next entry
// would pass the canvas's inner right edge. The totals or the stamp wider
// than a whole line take several, broken at blanks. `width` is the canvas's.
KeyLayout key_layout(const GraphRequest& request, const GraphStyle& style,
                     const KeyFigures& figures, int width);

}  // namespace korvel::graph
