// The legend grammar of the "l" and "T" commands: words up to the one that
// closes the text with "]", joined by single blanks, with "\[", "\\" and "\]"
// escapes.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace korvel {

// Longest legend text: the buffer holds 99 characters and a terminator.
constexpr std::size_t kLegendMax = 99;

struct LegendOutcome {
    enum Error {
        kNone,
        kBadEscape,  // a backslash before `escaped`, which it cannot escape
        kTooLong,    // an append past kLegendMax; `append_kind` tells which
    };
    Error error = kNone;
    std::size_t words_read = 0;  // the words the command consumes after itself
    bool closed = false;         // a "]" ended it, not the end of the command line
    std::string text;
    char escaped = '\0';
    int append_kind = 0;  // 1 escaped, 3 inner, 4 last character, 5 separator
};

// Reads the legend from words[first] on.
LegendOutcome read_legend(std::span<const std::string> words, std::size_t first);

}  // namespace korvel
