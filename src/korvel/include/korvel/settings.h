// Run settings: what the setting commands change for the commands to their
// right. Every run starts from these defaults; nothing is kept between runs.
// Each graph command draws with the graph style as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "graph/graph_style.h"

namespace korvel {

using graph::Colour;

struct Settings {
    graph::GraphStyle style;      // colours, options, legend, prefixes of the graphs
    bool zero_on_reject = false;  // -z / -Z: a rejected rate is stored as 0
    // s: later csv, json and openmetrics exports hold only the settled rows
    // newer than this time.
    std::optional<int64_t> settled_after;
};

// One option: `letter` sets the flag `flag` finds to `value`, `undo` (if not
// '\0') sets it back. The same rows answer "-x" words and list the options
// in --help.
struct OptionLetters {
    char letter;
    char undo;
    bool& (*flag)(Settings& s);
    bool value;
    const char* help;  // what each of the two letters does
};

std::span<const OptionLetters> option_letters();

// Sets the flag named by `letter` (the character after "-"). False when the
// letter names no option.
bool apply_option(Settings& s, char letter);

// Scans a colour word as "#%2x%2x%2x" into `colour`; never fails.
void scan_colour(Colour& colour, const std::string& word);

// The colour a whole word names: "#" and six hexadecimal digits of either
// case; else none.
std::optional<Colour> exact_colour(const std::string& word);

// The scale factor a word names: one digit, graph::kMinScaleFactor to
// graph::kMaxScaleFactor; else none.
std::optional<int> scale_factor(const std::string& word);

}  // namespace korvel
