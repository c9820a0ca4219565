// Colour words are scanned as sscanf scans "#%2x%2x%2x"; option letters set
// or clear one flag each. Both as tables.
#include "korvel/settings.h"

#include <gtest/gtest.h>

#include <string>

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

// The flags that differ from a fresh run's, by name, in a fixed order.
std::string changed_flags(const Settings& s) {
    const Settings fresh;
    std::string out;
    auto note = [&out](bool differs, const char* name) {
        if (!differs) return;
        if (!out.empty()) out += ' ';
        out += name;
    };
    note(s.count_zero_columns != fresh.count_zero_columns, "count_zero_columns");
    note(s.zero_on_reject != fresh.zero_on_reject, "zero_on_reject");
    note(s.transparent != fresh.transparent, "transparent");
    note(s.percentage != fresh.percentage, "percentage");
    note(s.border != fresh.border, "border");
    note(s.arrow != fresh.arrow, "arrow");
    note(s.in_series != fresh.in_series, "in_series");
    note(s.out_series != fresh.out_series, "out_series");
    return out;
}

struct OptionCase {
    const char* letters;  // applied in order, from a fresh run's settings
    const char* changed;  // the flags that then differ from the fresh ones
    const char* why;
};

const OptionCase kOptions[] = {
    {"0", "count_zero_columns", "-0 turns on counting all-zero columns"},
    {"zZ", "", "-Z after -z clears zero_on_reject"},
    {"B", "", "-B without -b changes nothing"},
    {"t", "transparent", "-t"},
    {"b", "border", "-b"},
    {"a", "arrow", "-a"},
    {"i", "in_series", "-i"},
    {"o", "out_series", "-o"},
    {"ztbaioTBAIO", "zero_on_reject", "each capital undoes its own letter only"},
    {"0z0", "count_zero_columns zero_on_reject", "setting twice is harmless"},
};

TEST(Settings, OptionLetters) {
    for (const auto& c : kOptions) {
        SCOPED_TRACE(c.why);
        Settings s;
        for (const char* p = c.letters; *p; ++p) EXPECT_TRUE(apply_option(s, *p));
        EXPECT_EQ(changed_flags(s), c.changed);
    }
}

// Each letter's exact value: -b means no border, -B a border again.
TEST(Settings, OptionLettersSetTheirFlags) {
    Settings s;
    for (char letter : {'0', 'z', 't', 'b', 'a', 'i', 'o'}) ASSERT_TRUE(apply_option(s, letter));
    EXPECT_TRUE(s.count_zero_columns && s.zero_on_reject && s.transparent);
    EXPECT_FALSE(s.border || s.arrow || s.in_series || s.out_series);
    EXPECT_FALSE(s.percentage);  // no letter turns percentage mode on
    for (char letter : {'Z', 'T', 'B', 'A', 'I', 'O'}) ASSERT_TRUE(apply_option(s, letter));
    EXPECT_FALSE(s.zero_on_reject || s.transparent);
    EXPECT_TRUE(s.border && s.arrow && s.in_series && s.out_series);
    EXPECT_TRUE(s.count_zero_columns);  // no letter turns it off
}

TEST(Settings, UnknownOptionLetters) {
    for (char letter : {'x', 'p', 'Q', '\0', '-', '1'}) {
        Settings s;
        EXPECT_FALSE(apply_option(s, letter)) << int(letter);
        EXPECT_EQ(changed_flags(s), "");
    }
}

}  // namespace
}  // namespace korvel
