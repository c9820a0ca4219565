// The small grammars that change the run settings word by word: option
// letters, colour words (leniently as c and C read them, or whole as G
// does) and the scale factor.
#include "korvel/settings.h"

#include <cstdio>

namespace korvel {

namespace {

using graph::GraphStyle;

// How a row reaches its flag: one of the graph style's, or the update's own.
template <bool GraphStyle::*Flag>
bool& style_flag(Settings& s) {
    return s.style.*Flag;
}

bool& zero_on_reject(Settings& s) { return s.zero_on_reject; }

// 0 to 15 for a hexadecimal digit of either case, else -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr OptionLetters kOptionLetters[] = {
    {'0', '\0', style_flag<&GraphStyle::count_zero_columns>, true,
     "columns of zeros count in a graph's averages"},
    {'z', 'Z', zero_on_reject, true, "a rejected rate is stored as 0; as the last rate"},
    {'t', 'T', style_flag<&GraphStyle::transparent>, true,
     "a transparent background; an opaque one"},
    {'b', 'B', style_flag<&GraphStyle::border>, false, "no border; a border"},
    {'a', 'A', style_flag<&GraphStyle::arrow>, false, "no arrow; an arrow"},
    {'i', 'I', style_flag<&GraphStyle::in_series>, false, "no in series; the in series"},
    {'o', 'O', style_flag<&GraphStyle::out_series>, false, "no out series; the out series"},
};

}  // namespace

std::span<const OptionLetters> option_letters() { return kOptionLetters; }

bool apply_option(Settings& s, char letter) {
    if (letter == '\0') return false;  // a lone "-"; '\0' also marks "no undo letter"
    for (const OptionLetters& o : kOptionLetters) {
        if (letter == o.letter) {
            o.flag(s) = o.value;
            return true;
        }
        if (letter == o.undo) {
            o.flag(s) = !o.value;
            return true;
        }
    }
    return false;
}

void scan_colour(Colour& colour, const std::string& word) {
    // sscanf itself, so the scan matches "#%2x%2x%2x" in every corner
    // (blanks before a component, a sign, a partial match): the components
    // read before the first mismatch are stored, the rest keep their values.
    unsigned int c[3] = {static_cast<unsigned int>(colour[0]), static_cast<unsigned int>(colour[1]),
                         static_cast<unsigned int>(colour[2])};
    std::sscanf(word.c_str(), "#%2x%2x%2x", &c[0], &c[1], &c[2]);
    for (int i = 0; i < 3; ++i) colour[static_cast<size_t>(i)] = static_cast<int>(c[i]);
}

std::optional<Colour> exact_colour(const std::string& word) {
    constexpr std::size_t kColourWordLength = 7;  // "#rrggbb"
    if (word.size() != kColourWordLength || word[0] != '#') return std::nullopt;
    Colour colour{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        int component = 0;
        for (const char digit : {word[1 + 2 * i], word[2 + 2 * i]}) {
            const int value = hex_digit(digit);
            if (value < 0) return std::nullopt;
            component = component * 16 + value;
        }
        colour[i] = component;
    }
    return colour;
}

// Unlike the lenient numbers elsewhere, a factor is read whole: "2.5" or
// "2x" would otherwise pass as 2 and scale the image by what was not asked.
std::optional<int> scale_factor(const std::string& word) {
    if (word.size() != 1) return std::nullopt;
    const int value = word[0] - '0';
    if (value < graph::kMinScaleFactor || value > graph::kMaxScaleFactor) return std::nullopt;
    return value;
}

}  // namespace korvel
