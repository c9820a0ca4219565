// How a graph looks: colours, the options that change the picture or the
// summary lines, the legend, unit prefixes and week labels, and what its key
// tells. The run's settings hold one and change it word by word; the graph
// code only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "log/span_percentile.h"

namespace korvel::graph {

using Colour = std::array<int, 3>;  // red, green, blue

// The whole factors an image may be scaled by for the file.
constexpr int kMinScaleFactor = 1;
constexpr int kMaxScaleFactor = 4;

struct Legends {
    std::string long_text;
    std::string short_text;  // for a data area too low for the long one
};

// The legend a graph gets when none was set: by its `bits` word.
Legends default_legends(int32_t bits);

// The colours of what is not data: G sets all four. The border's two edges
// are shades of the background.
struct Theme {
    Colour background{245, 245, 245};
    Colour frame{0, 0, 0};  // the data area's frame and the ticks on its edges
    Colour grid{0, 0, 0};   // the dotted grid lines
    Colour text{0, 0, 0};   // every text but the percentage scale's
    bool operator==(const Theme&) const = default;
};

// The 95th percentile's line and its square in the key: a colour that no
// series and no mark takes by default.
constexpr Colour kPercentileColour{255, 128, 0};

struct GraphStyle {
    // The start-up colours; "c" and "C" replace them.
    Colour in_area{0, 235, 12};        // the in rates' area
    Colour out_line{0, 94, 255};       // the out rates' line
    Colour in_peak{0, 166, 33};        // the peak lines, graph command p
    Colour out_peak{255, 0, 255};
    Colour percent_line{239, 159, 79};  // the percentage line and scale

    bool count_zero_columns = false;  // -0: all-zero columns count in the averages
    bool percentage = false;          // "p" after an update letter: 3 more lines, 30 px wider
    bool transparent = false;         // -t / -T: the background is transparent
    bool border = true;               // -B / -b
    bool arrow = true;                // -A / -a
    bool in_series = true;            // -I / -i
    bool out_series = true;           // -O / -o

    // The vertical axis's legend: set by "l", else default_legends(bits).
    std::optional<Legends> legends;
    Theme theme;        // G
    std::string title;  // T: a line above the graph; empty, none
    bool key = false;   // Y: a line below the graph naming each series drawn
    // P: a line at the 95th percentile of this rate over the graph's span,
    // its value in the key; none, no line.
    std::optional<log::PercentileMode> percentile;
    bool totals = false;  // V: the span's traffic in the key
    bool stamp = false;   // D: when the graph was drawn, and its newest sample, in the key
    // S: each pixel of the drawn image becomes scale x scale pixels of the
    // file, kMinScaleFactor to kMaxScaleFactor.
    int scale = 1;

    std::optional<std::string> prefixes;  // K: the user's comma-separated unit prefixes
    int64_t prefix_factor = 1000;         // k: the data value one prefix step stands for
    char week_letter = 'W';               // W: strftime conversion of the week labels
};

}  // namespace korvel::graph
