// Each word is scanned character by character: "[" restarts the text, "]"
// closes the legend, a backslash escapes one of "[", "\" or "]". The last
// character of a word is never an escape, so a lone trailing backslash stays.
#include "korvel/legend.h"

#include <cstdio>

#include "korvel/fatal.h"

namespace korvel {

namespace {

// Appends c unless the text is already full; `which` numbers the message
// that tells what kind of append overflowed.
void append(std::string& text, char c, int which) {
    if (text.size() >= kLegendMax) {
        std::fprintf(stderr, "%d: Korvel ERROR: YLegend to long ... !\n", which);
        fail(1);
    }
    text.push_back(c);
}

constexpr int kEscapedChar = 1;
constexpr int kInnerChar = 3;
constexpr int kLastChar = 4;
constexpr int kSeparator = 5;

bool is_escapable(char c) { return c == '[' || c == '\\' || c == ']'; }

}  // namespace

std::size_t read_legend(const std::vector<std::string>& words, std::size_t first,
                        std::string& text) {
    text.clear();
    std::size_t i = first;
    bool closed = false;
    while (!closed && i < words.size()) {
        const std::string& w = words[i++];
        std::size_t p = 0;
        while (p < w.size() && !closed) {
            if (w[p] == '[') {
                text.clear();
                ++p;
            }
            const std::size_t left = w.size() - p;
            if (left <= 1) {
                if (left == 1) {
                    if (w[p] == ']') closed = true;
                    else append(text, w[p], kLastChar);
                }
                p = w.size();
            } else if (w[p] == ']') {
                closed = true;
            } else if (w[p] == '\\') {
                const char e = w[p + 1];
                if (!is_escapable(e)) {
                    std::fprintf(stderr,
                                 "2: Korvel ERROR: YLegend: bad escape \"\\%c\"! Use \"\\\\\" for "
                                 "\"\\\", \"\\[\" for \"[\" or \"\\]\" for \"]\".\n",
                                 e);
                    fail(1);
                }
                append(text, e, kEscapedChar);
                p += 2;
            } else {
                append(text, w[p], kInnerChar);
                ++p;
            }
        }
        append(text, ' ', kSeparator);
    }
    if (!text.empty()) text.pop_back();
    return i - first;
}

}  // namespace korvel
