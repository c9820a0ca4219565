// The legend grammar as a table: words after "l", the legend they give, how
// many words the command consumes and whether a "]" closed it; then the five
// ways it can fail. The messages the binary prints for them:
// tests/cli/commands_test.cpp.
#include "korvel/legend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// Each row describes a read that must succeed, since the test expects kNone for the whole table.
// Because closed defaults to true, a row names it only when the words run out before a "]" ends
// the legend.
struct LegendCase {
    const char* why;
    std::vector<std::string> words;  // the words after "l"
    std::string legend;
    // Counts from the word after "l", not from the start of the line: for "[Bits per Second] -t"
    // it is 3, so the next command is at index 1 + 3 = 4.
    std::size_t read;
    bool closed = true;  // by a "]", not by the end of the line
};

// A doubled backslash here is one backslash in the word itself. The 98-character row is the
// longest that passes; kErrors holds its neighbour with 99.
const LegendCase kLegends[] = {
    {"usual form: words between [ and ] joined by blanks", {"[Bits", "per", "Second]", "-t"},
     "Bits per Second", 3},
    {"words before [ are consumed but leave nothing; -t is the next command", {"x", "[y]", "-t"},
     "y", 2},
    {"a backslash before ] escapes it", {"[In\\]Out]"}, "In]Out", 1},
    {"[[ leaves one literal [", {"[[x]"}, "[x", 1},
    {"an empty word adds only its separator", {"[a", "", "b]"}, "a  b", 3},
    {"no [ at all: the legend starts with the first word", {"abc]", "more"}, "abc", 1},
    {"a missing ] is no error at the end of the line", {"[abc"}, "abc", 1, false},
    {"[] gives an empty legend", {"[]"}, "", 1},
    {"nothing after l: empty", {}, "", 0, false},
    {"] not last in its word closes and drops the rest", {"[ab]cd", "x"}, "ab", 1},
    {"a trailing backslash is the word's last character: kept", {"[a\\", "b]"}, "a\\ b", 2},
    {"escaped backslash", {"[a\\\\b]"}, "a\\b", 1},
    {"escaped [ does not restart the text", {"[a\\[b]"}, "a[b", 1},
    {"[ in the middle restarts the text", {"[abc", "d[ef]"}, "ef", 2},
    {"a final [ empties the text and leaves nothing to scan", {"abc", "["}, "", 2, false},
    {"98 characters pass (the separator makes 99)", {"[" + std::string(98, 'a') + "]"},
     std::string(98, 'a'), 1},
};

TEST(Legend, Grammar) {
    for (const auto& c : kLegends) {
        SCOPED_TRACE(c.why);
        // The command word takes index 0, so the row's own words start at index 1, where the read
        // begins.
        std::vector<std::string> words{"l"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // For the row without words, 1 equals words.size(), so a start just past the last word has
        // to be accepted.
        const LegendOutcome legend = read_legend(words, 1);
        EXPECT_EQ(legend.error, LegendOutcome::kNone);
        EXPECT_EQ(legend.words_read, c.read);
        EXPECT_EQ(legend.text, c.legend);
        EXPECT_EQ(legend.closed, c.closed);
    }
}

// The detail that does not belong to a row's error is '\0' or 0, and the test compares both each
// time, so a failure must leave the other detail at zero.
struct LegendError {
    const char* why;
    std::vector<std::string> words;
    LegendOutcome::Error error;
    char escaped;     // kBadEscape
    int append_kind;  // kTooLong: the message's number
};

// In the kTooLong rows 99 letters fit and the next append fails; append_kind tells which one. The
// "c" after "b" matters: with it "b" is an inner character (3), without it the word's last (4).
const LegendError kErrors[] = {
    {"a backslash before q", {"[a\\qb]"}, LegendOutcome::kBadEscape, 'q', 0},
    {"an escaped character appended to 99", {"[" + std::string(99, 'a') + "\\]]"},
     LegendOutcome::kTooLong, '\0', 1},
    {"an inner character appended to 99", {"[" + std::string(99, 'a') + "bc]"},
     LegendOutcome::kTooLong, '\0', 3},
    {"the last character of a word appended to 99", {"[" + std::string(99, 'a') + "b"},
     LegendOutcome::kTooLong, '\0', 4},
    {"99 characters: the separator overflows", {"[" + std::string(99, 'a') + "]"},
     LegendOutcome::kTooLong, '\0', 5},
    {"the separator of a middle word overflows", {"[" + std::string(99, 'a'), "b]"},
     LegendOutcome::kTooLong, '\0', 5},
};

TEST(Legend, Errors) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> words{"l"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const LegendOutcome legend = read_legend(words, 1);
        // Only the error and its two details are compared; text, words_read and closed are left
        // unchecked after a failure.
        EXPECT_EQ(legend.error, c.error);
        EXPECT_EQ(legend.escaped, c.escaped);
        EXPECT_EQ(legend.append_kind, c.append_kind);
    }
}

}  // namespace
}  // namespace korvel
