// Colour words are scanned as sscanf scans "#%2x%2x%2x"; option letters set
// or clear one bit each. Both as tables.
#include "korvel/settings.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

struct ColourCase {
    const char* word;
    Colour expected;  // starting from 1, 2, 3
    const char* why;
};

const ColourCase kColours[] = {
    {"#ff0000", {255, 0, 0}, "all three components"},
    {"#00FF7f", {0, 255, 127}, "either case"},
    {"red", {1, 2, 3}, "no # : nothing stored"},
    {"#abc", {171, 12, 3}, "ab, then c alone; blue keeps its value"},
    {"#", {1, 2, 3}, "nothing after #"},
    {"#9", {9, 2, 3}, "one digit: red 9, the rest unchanged"},
    {"#zz0000", {1, 2, 3}, "first component no hex: nothing stored"},
    {"#12zz56", {18, 2, 3}, "stops at the first mismatch"},
    {"# a b c", {10, 11, 12}, "blanks before a component are skipped as by sscanf"},
};

TEST(Settings, ColourWords) {
    for (const auto& c : kColours) {
        SCOPED_TRACE(c.why);
        Colour col{1, 2, 3};
        scan_colour(col, c.word);
        EXPECT_EQ(col, c.expected) << c.word;
    }
}

TEST(Settings, DefaultColours) {
    Settings s;
    install_default_colours(s);
    EXPECT_EQ(s.col_in, (Colour{0, 235, 12}));
    EXPECT_EQ(s.col_out, (Colour{0, 94, 255}));
    EXPECT_EQ(s.col_inm, (Colour{0, 166, 33}));
    EXPECT_EQ(s.col_outm, (Colour{255, 0, 255}));
    EXPECT_EQ(s.col_outp, (Colour{239, 159, 79}));
}

struct OptionCase {
    const char* letters;  // applied in order, from options 0
    int expected;
    const char* why;
};

const OptionCase kOptions[] = {
    {"0", 0x01, "-0 sets bit 0x01"},
    {"zZ", 0x00, "-Z after -z clears bit 0x02"},
    {"B", 0x00, "-B without -b changes nothing"},
    {"t", 0x04, "-t"},
    {"b", 0x10, "-b"},
    {"a", 0x20, "-a"},
    {"i", 0x40, "-i"},
    {"o", 0x80, "-o"},
    {"ztbaioTBAIO", 0x02, "each capital clears its own bit only"},
    {"0z0", 0x03, "setting twice is harmless"},
};

TEST(Settings, OptionLetters) {
    for (const auto& c : kOptions) {
        SCOPED_TRACE(c.why);
        Settings s;
        for (const char* p = c.letters; *p; ++p) EXPECT_TRUE(apply_option(s, *p));
        EXPECT_EQ(s.options, c.expected);
    }
}

TEST(Settings, UnknownOptionLetters) {
    for (char letter : {'x', 'p', 'Q', '\0', '-', '1'}) {
        Settings s;
        EXPECT_FALSE(apply_option(s, letter)) << int(letter);
        EXPECT_EQ(s.options, 0);
    }
}

}  // namespace
}  // namespace korvel
