// Exact subtraction of counter texts: borrow and complement paths, signs,
// counters far wider than 64 bits, the 197-digit limit and the forms that
// are refused; and the counter-word check the update relies on.
#include "log/counter_difference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

namespace korvel::log {
namespace {

// Strings at namespace scope are initialized in order of definition within a file, so these must
// stay above kCases and kWords, which copy them while they are built.
const std::string k197Nines(197, '9');
const std::string k196Nines(196, '9');
// 10^196, a 1 and 196 zeros.
const std::string kTenTo196 = "1" + std::string(196, '0');

struct Case {
    const char* why;
    std::string a, b;
    // The nearest double to the exact result. For 10^196 - 1 that is 1e196, because a double's 53
    // bits cannot hold the missing 1.
    double expected;
};

const Case kCases[] = {
    {"no borrow at the end", "1000", "999", 1},
    {"smaller minus larger: 999 - 1000 = -1", "999", "1000", -1},
    {"equal texts", "123456", "123456", 0},
    {"different lengths: 100000 - 1", "100000", "1", 99999},
    {"result digits 0001 convert to 1", "1001", "1000", 1},
    {"leading blank and plus skipped: +7 - 2", " +7", "2", 5},
    {"leading zeros do not matter", "000120", "20", 100},
    {"30-digit counters 300 apart: exact although neither fits 64 bits",
     "123456789012345678901234567890", "123456789012345678901234567590", 300},
    {"and the other way round", "123456789012345678901234567590",
     "123456789012345678901234567890", -300},
    {"two negatives: -5 - -3 = -2", "-5", "-3", -2},
    {"two negatives the other way: -3 - -5 = 2", "-3", "-5", 2},
    {"negative minus positive: -5 - 3 = -8 (the magnitudes are added)", "-5", "3", -8},
    {"positive minus negative: 3 - -5 = 8", "3", "-5", 8},
    {"minus zero equals zero", "-0", "0", 0},
    {"197 digits: (10^197 - 1) - (10^196 - 1) = 9 * 10^196", k197Nines, k196Nines, 9e196},
    {"197 digits apart by one", k197Nines, std::string(196, '9') + "8", 1},
    {"sum of two 197-digit magnitudes has 198 digits: 2 * (10^197 - 1), rounded once",
     k197Nines, "-" + k197Nines, 2e197},
    {"10^196 - 1 via borrows through 196 zeros", kTenTo196, "1", 1e196},
};

TEST(CounterDifference, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const double d = counter_difference(c.a, c.b);
        // Exact equality on purpose: EXPECT_DOUBLE_EQ accepts results up to 4 units in the last
        // place away, which would hide a second rounding.
        EXPECT_EQ(d, c.expected);
        // The comparison above cannot see this, since -0.0 == 0.0. It matters for the equal texts
        // and for -0 minus 0.
        EXPECT_FALSE(std::signbit(d) && d == 0) << "negative zero";
    }
}

// Doubles just above 2^53 are 2 apart, so 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4, and
// ties-to-even picks the latter.
TEST(CounterDifference, RoundsOnceAtTheEnd) {
    // (10^29 + 2^53 + 3) - 10^29: the exact 2^53 + 3 rounds to the nearest
    // double 2^53 + 4. Converting both operands first would give 2^53.
    EXPECT_EQ(counter_difference("100000000000009007199254740995",
                                 "100000000000000000000000000000"),
              9007199254740996.0);
}

TEST(CounterDifference, RefusesWhatIsNotACounter) {
    // Paired with bad by index, and the loop is bounded by bad alone, so a new bad text needs its
    // label at the same position.
    const char* why[] = {"empty", "sign only", "decimal point", "trailing blank",
                         "198 digits", "letters", "fresh-history marker"};
    const std::string bad[] = {"", "-", "1.5", "12 ", std::string(198, '1'), "abc", "x"};
    for (std::size_t k = 0; k < std::size(bad); ++k) {
        SCOPED_TRACE(why[k]);
        // NaN is unequal to itself, so only isnan can test for it. Each bad text is tried on both
        // sides because each operand has to be checked.
        EXPECT_TRUE(std::isnan(counter_difference(bad[k], "1")));
        EXPECT_TRUE(std::isnan(counter_difference("1", bad[k])));
    }
}

struct WordCase {
    const char* why;
    std::string word;
    bool valid;
};

// The length of the text alone cannot decide: a sign with 197 nines and 198 plain digits both have
// 198 characters, yet only the first is valid.
const WordCase kWords[] = {
    {"plain digits", "123456", true},
    {"plus sign", "+5", true},
    {"minus sign", "-5", true},
    {"one digit", "0", true},
    {"197 digits, the limit", k197Nines, true},
    {"signed 197 digits: the sign is not a digit", "-" + k197Nines, true},
    {"198 digits", k197Nines + "9", false},
    {"empty", "", false},
    {"sign alone", "+", false},
    {"two signs", "+-5", false},
    {"leading blank: only counter_difference skips it", " 5", false},
    {"trailing letter", "5k", false},
    {"decimal point", "1.0", false},
    {"embedded blank would split line 1 of the log", "1 2", false},
    {"fresh-history marker", "x", false},
};

TEST(CounterDifference, CounterWords) {
    for (const WordCase& c : kWords) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(is_counter_text(c.word), c.valid);
    }
}

}  // namespace
}  // namespace korvel::log
