// Numbers in command words read as their numeric prefix, leniently, and
// saturate at their type's limits; nothing is rejected.
#include "korvel/numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel {
namespace {

// One word read by both integer readers. The two expected values differ only where the number does
// not fit 32 bits.
struct IntCase {
    const char* word;
    int32_t as_int;
    int64_t as_long;
    const char* why;
};

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kLongMin = std::numeric_limits<int64_t>::min();

// Each reader saturates at its own type's limit: 2147483648 is one more than kIntMax, so read_int
// stops at 2147483647 while read_long returns the number itself.
const IntCase kInts[] = {
    {"42", 42, 42, "plain"},
    {"  -17", -17, -17, "leading blanks and a sign"},
    {"+5", 5, 5, "plus sign"},
    {"12abc", 12, 12, "stops at the first non-digit"},
    {"abc", 0, 0, "no leading number"},
    {"", 0, 0, "empty word"},
    {"0x1f", 0, 0, "base 10 only: 0 then x"},
    {"2147483648", kIntMax, 2147483648LL, "beyond 32 bits saturates the integer"},
    {"-2147483649", kIntMin, -2147483649LL, "below 32 bits saturates"},
    {"99999999999999999999", kIntMax, kLongMax, "beyond 64 bits saturates both"},
    {"-99999999999999999999", kIntMin, kLongMin, "below 64 bits saturates both"},
};

TEST(Numbers, Integers) {
    for (const auto& c : kInts) {
        // All cases share one test, so the trace is what names the failing row.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(read_int(c.word), c.as_int) << c.word;
        EXPECT_EQ(read_long(c.word), c.as_long) << c.word;
    }
}

// The prefix rule for reals: an exponent belongs to the number, so "1e3" is 1000, while the x in "
// -0.25x" ends it and a word without a number gives 0.
TEST(Numbers, Reals) {
    EXPECT_DOUBLE_EQ(read_real("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(read_real(" -0.25x"), -0.25);
    EXPECT_DOUBLE_EQ(read_real("1e3"), 1000.0);
    EXPECT_DOUBLE_EQ(read_real("abc"), 0.0);
    EXPECT_DOUBLE_EQ(read_real("1,5"), 1.0);  // the decimal point is always "."
}

}  // namespace
}  // namespace korvel
