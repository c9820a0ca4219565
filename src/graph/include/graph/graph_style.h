// How a graph looks: colours, the options that change the picture or the
// summary lines, the legend, unit prefixes and week labels. The driver
// builds it from the run's settings; the graph code only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel::graph {

using Colour = std::array<int, 3>;  // red, green, blue

struct GraphStyle {
    Colour in_area{};  // the in rates' area
    Colour out_line{};  // the out rates' line
    Colour in_peak{};   // the peak lines, graph command p
    Colour out_peak{};
    Colour percent_line{};  // the percentage line and scale

    bool count_zero_columns = false;  // all-zero columns count in the averages
    bool percentage = false;          // in as a percentage of out: 3 more lines, 30 px wider
    bool transparent = false;         // the background is transparent
    bool border = true;
    bool arrow = true;
    bool in_series = true;
    bool out_series = true;

    std::string long_legend;   // the vertical axis's legend
    std::string short_legend;  // for a data area too low for the long one

    std::optional<std::string> prefixes;  // the user's comma-separated unit prefixes
    int64_t prefix_factor = 1000;         // the data value one prefix step stands for
    char week_letter = 'W';               // strftime conversion of the week labels
};

struct Legends {
    std::string long_text;
    std::string short_text;
};

// The legend a graph gets when none was set: by its `bits` word.
Legends default_legends(int32_t bits);

}  // namespace korvel::graph
