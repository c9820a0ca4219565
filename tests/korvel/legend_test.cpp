// The legend grammar as a table: words after "l", the legend they give and
// how many words the command consumes; then the five ways it can fail.
#include "korvel/legend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/fatal.h"

namespace korvel {
namespace {

struct LegendCase {
    const char* why;
    std::vector<std::string> words;  // the words after "l"
    std::string legend;
    std::size_t read;
};

const LegendCase kLegends[] = {
    {"usual form: words between [ and ] joined by blanks", {"[Bits", "per", "Second]", "-t"},
     "Bits per Second", 3},
    {"words before [ are consumed but leave nothing; -t is the next command", {"x", "[y]", "-t"},
     "y", 2},
    {"a backslash before ] escapes it", {"[In\\]Out]"}, "In]Out", 1},
    {"[[ leaves one literal [", {"[[x]"}, "[x", 1},
    {"an empty word adds only its separator", {"[a", "", "b]"}, "a  b", 3},
    {"no [ at all: the legend starts with the first word", {"abc]", "more"}, "abc", 1},
    {"a missing ] is no error at the end of the line", {"[abc"}, "abc", 1},
    {"[] gives an empty legend", {"[]"}, "", 1},
    {"nothing after l: empty", {}, "", 0},
    {"] not last in its word closes and drops the rest", {"[ab]cd", "x"}, "ab", 1},
    {"a trailing backslash is the word's last character: kept", {"[a\\", "b]"}, "a\\ b", 2},
    {"escaped backslash", {"[a\\\\b]"}, "a\\b", 1},
    {"escaped [ does not restart the text", {"[a\\[b]"}, "a[b", 1},
    {"[ in the middle restarts the text", {"[abc", "d[ef]"}, "ef", 2},
    {"a final [ empties the text and leaves nothing to scan", {"abc", "["}, "", 2},
    {"98 characters pass (the separator makes 99)", {"[" + std::string(98, 'a') + "]"},
     std::string(98, 'a'), 1},
};

TEST(Legend, Grammar) {
    for (const auto& c : kLegends) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> words{"l"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::string text = "stale";
        EXPECT_EQ(read_legend(words, 1, text), c.read);
        EXPECT_EQ(text, c.legend);
    }
}

struct LegendError {
    const char* why;
    std::vector<std::string> words;
    std::string message;
};

const LegendError kErrors[] = {
    {"a backslash before q",
     {"[a\\qb]"},
     "2: Korvel ERROR: YLegend: bad escape \"\\q\"! Use \"\\\\\" for \"\\\", \"\\[\" for \"[\" or "
     "\"\\]\" for \"]\".\n"},
    {"an escaped character appended to 99", {"[" + std::string(99, 'a') + "\\]]"},
     "1: Korvel ERROR: YLegend to long ... !\n"},
    {"an inner character appended to 99", {"[" + std::string(99, 'a') + "bc]"},
     "3: Korvel ERROR: YLegend to long ... !\n"},
    {"the last character of a word appended to 99", {"[" + std::string(99, 'a') + "b"},
     "4: Korvel ERROR: YLegend to long ... !\n"},
    {"99 characters: the separator overflows", {"[" + std::string(99, 'a') + "]"},
     "5: Korvel ERROR: YLegend to long ... !\n"},
    {"the separator of a middle word overflows", {"[" + std::string(99, 'a'), "b]"},
     "5: Korvel ERROR: YLegend to long ... !\n"},
};

TEST(Legend, Errors) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> words{"l"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::string text;
        testing::internal::CaptureStderr();
        try {
            read_legend(words, 1, text);
            ADD_FAILURE() << "no error";
        } catch (const Fatal& f) {
            EXPECT_EQ(f.status, 1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

}  // namespace
}  // namespace korvel
