// Run settings: what the setting commands change for the commands to their
// right. Every run starts from these defaults; nothing is kept between runs.
// The graph style of each graph command is built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "graph/graph_style.h"

namespace korvel {

using graph::Colour;

struct Settings {
    // Named as in GraphStyle and NewSample, which they are copied into.
    bool count_zero_columns = false;  // -0: all-zero columns count in averages
    bool zero_on_reject = false;      // -z / -Z
    bool transparent = false;         // -t / -T
    bool percentage = false;          // "p" after an update command letter
    bool border = true;               // -B / -b
    bool arrow = true;                // -A / -a
    bool in_series = true;            // -I / -i
    bool out_series = true;           // -O / -o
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

// One option: `letter` sets `flag` to `value`, `undo` (if not '\0') sets it
// back. The same rows answer "-x" words and list the options in --help.
struct OptionLetters {
    char letter;
    char undo;
    bool Settings::*flag;
    bool value;
    const char* help;  // what each of the two letters does
};

std::span<const OptionLetters> option_letters();

// Sets the flag named by `letter` (the character after "-"). False when the
// letter names no option.
bool apply_option(Settings& s, char letter);

// Scans a colour word as "#%2x%2x%2x" into `colour`; never fails.
void scan_colour(Colour& colour, const std::string& word);

// The style a graph gets from the settings as they stand; the legends must
// be set.
graph::GraphStyle graph_style(const Settings& s);

}  // namespace korvel
