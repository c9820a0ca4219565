// The legend grammar of the "l" command: words up to the one that closes the
// legend with "]", joined by single blanks, with "\[", "\\" and "\]" escapes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {

// Longest legend text: the buffer holds 99 characters and a terminator.
constexpr std::size_t kLegendMax = 99;

// Reads the legend from words[first] on. Returns the number of words read;
// `text` receives the legend. Writes its message and throws Fatal{1} on a bad
// escape or a legend too long.
std::size_t read_legend(const std::vector<std::string>& words, std::size_t first,
                        std::string& text);

}  // namespace korvel
