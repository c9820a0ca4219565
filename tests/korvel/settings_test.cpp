// Colour words are scanned as sscanf scans "#%2x%2x%2x", or taken whole as a
// theme takes them; option letters set or clear one flag each; a scale
// factor is one digit from 1 to 4. All as tables.
#include "korvel/settings.h"

#include <gtest/gtest.h>

#include <optional>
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

// A theme's words: "#" and six hex digits, nothing else. Each word that c
// would take in part is refused whole.
TEST(Settings, WholeColourWords) {
    const struct {
        const char* word;
        std::optional<Colour> colour;
        const char* why;
    } cases[] = {
        {"#1e1e1e", Colour{30, 30, 30}, "lower case"},
        {"#FFa0A0", Colour{255, 160, 160}, "either case"},
        {"#000000", Colour{0, 0, 0}, "black"},
        {"#abc", std::nullopt, "three digits"},
        {"#1e1e1e1", std::nullopt, "seven digits"},
        {"1e1e1e", std::nullopt, "no #"},
        {"#1e1e1g", std::nullopt, "g is no hex digit"},
        {"# a b c", std::nullopt, "blanks"},
        {"#-1e1e1", std::nullopt, "a sign"},
        {"#0x1e1e", std::nullopt, "a C prefix"},
        {"red", std::nullopt, "a name"},
        {"", std::nullopt, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.word + "\" " + c.why);
        EXPECT_EQ(exact_colour(c.word), c.colour);
    }
}

// A run starts from these; the graph tests draw with them too.
TEST(Settings, DefaultColours) {
    const Settings s;
    EXPECT_EQ(s.style.in_area, (Colour{0, 235, 12}));
    EXPECT_EQ(s.style.out_line, (Colour{0, 94, 255}));
    EXPECT_EQ(s.style.in_peak, (Colour{0, 166, 33}));
    EXPECT_EQ(s.style.out_peak, (Colour{255, 0, 255}));
    EXPECT_EQ(s.style.percent_line, (Colour{239, 159, 79}));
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
    const graph::GraphStyle& g = s.style;
    const graph::GraphStyle& f = fresh.style;
    note(g.count_zero_columns != f.count_zero_columns, "count_zero_columns");
    note(s.zero_on_reject != fresh.zero_on_reject, "zero_on_reject");
    note(g.transparent != f.transparent, "transparent");
    note(g.percentage != f.percentage, "percentage");
    note(g.border != f.border, "border");
    note(g.arrow != f.arrow, "arrow");
    note(g.in_series != f.in_series, "in_series");
    note(g.out_series != f.out_series, "out_series");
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
    const graph::GraphStyle& g = s.style;
    EXPECT_TRUE(g.count_zero_columns && s.zero_on_reject && g.transparent);
    EXPECT_FALSE(g.border || g.arrow || g.in_series || g.out_series);
    EXPECT_FALSE(g.percentage);  // no letter turns percentage mode on
    for (char letter : {'Z', 'T', 'B', 'A', 'I', 'O'}) ASSERT_TRUE(apply_option(s, letter));
    EXPECT_FALSE(s.zero_on_reject || g.transparent);
    EXPECT_TRUE(g.border && g.arrow && g.in_series && g.out_series);
    EXPECT_TRUE(g.count_zero_columns);  // no letter turns it off
}

TEST(Settings, UnknownOptionLetters) {
    for (char letter : {'x', 'p', 'Q', '\0', '-', '1'}) {
        Settings s;
        EXPECT_FALSE(apply_option(s, letter)) << int(letter);
        EXPECT_EQ(changed_flags(s), "");
    }
}

struct ScaleCase {
    const char* word;
    int factor;  // 0: no factor
    const char* why;
};

const ScaleCase kScales[] = {
    {"1", 1, "the image as drawn"},
    {"2", 2, ""},
    {"3", 3, ""},
    {"4", 4, "the largest"},
    {"0", 0, "below 1"},
    {"5", 0, "above 4"},
    {"", 0, "an empty word"},
    {"2.5", 0, "not whole: not read as 2, as a lenient number would be"},
    {"2x", 0, "trailing text"},
    {"02", 0, "two digits"},
    {"+2", 0, "a sign"},
    {"-1", 0, "negative"},
    {" 2", 0, "a blank"},
    {"40", 0, "40, not 4"},
};

TEST(Settings, ScaleFactorWords) {
    for (const auto& c : kScales) {
        SCOPED_TRACE(std::string("\"") + c.word + "\" " + c.why);
        EXPECT_EQ(scale_factor(c.word).value_or(0), c.factor);
    }
}

}  // namespace
}  // namespace korvel
