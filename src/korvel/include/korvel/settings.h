// Run settings: what the setting commands change for the commands to their
// right. Every run starts from these defaults; nothing is kept between runs.
// The graph style of each graph command is built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "graph/graph_style.h"

namespace korvel {

using graph::Colour;

// Option bits of Settings::options, each named by what its letter does.
constexpr int kOptZeroCounts = 0x01;    // -0: all-zero columns count in averages
constexpr int kOptZeroOnReject = 0x02;  // -z / -Z
constexpr int kOptTransparent = 0x04;   // -t / -T
constexpr int kOptPercent = 0x08;       // "p" after an update command letter
constexpr int kOptNoBorder = 0x10;      // -b / -B
constexpr int kOptNoArrow = 0x20;       // -a / -A
constexpr int kOptNoIn = 0x40;          // -i / -I
constexpr int kOptNoOut = 0x80;         // -o / -O

struct Settings {
    int16_t options = 0;
    Colour col_in{};    // the in area
    Colour col_out{};   // the out line
    Colour col_inm{};   // the in peaks
    Colour col_outm{};  // the out peaks
    Colour col_outp{};  // the percentage line and scale
    int64_t kilo = 1000;                  // the data value of one unit-prefix step
    std::optional<std::string> prefixes;  // the user's unit prefixes, comma separated
    // The legend of the vertical axis: set by "l", else fixed by the first
    // graph of the run for every later one, whatever their bits.
    std::optional<graph::Legends> legends;
    char week_letter = 'W';
};

void init_colour(Colour& colmap, int c0, int c1, int c2);

// The five default colours, installed at start-up.
void install_default_colours(Settings& s);

// Sets or clears the option bit named by `letter` (the character after "-").
// False when the letter names no option.
bool apply_option(Settings& s, char letter);

// Scans a colour word as "#%2x%2x%2x" into `colour`; never fails.
void scan_colour(Colour& colour, const std::string& word);

// The style a graph gets from the settings as they stand; the legends must
// be set.
graph::GraphStyle graph_style(const Settings& s);

}  // namespace korvel
