// The vertical scale as a table: value per tick (maximum / ticks rounded
// up), its rounding to one or two significant digits, the prefix and the top
// edge. Each row derives its numbers by hand; a sweep checks the invariants.
#include "graph/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace korvel::graph {
namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
const std::optional<std::string> kDefault;  // the built-in "", k, M, G, T

// Inputs: the configured and the data maximum, ticks, tick factor, prefix
// factor (kilo) and prefix list; then the expected Scale, field by field.
struct Case {
    const char* why;
    int64_t maximum, data_maximum;
    int32_t ticks;
    double tick_factor;
    int64_t prefix_factor;
    std::optional<std::string> prefixes;
    int64_t least_tick, tick;
    double tick_value, top_value;
    const char* unit_prefix;
    int last_prefix;
};

const Case kCases[] = {
    {"1000000 / 4 = 250000 per tick: two digits already, stays; prefix k; 250000 / 1000 = 250",
     1000000, 0, 4, 1, 1000, kDefault, 250000, 250000, 250, 1000000, "k", 4},
    {"same with kilo 1024: axis numbers unchanged, top edge 250 x 4 x 1024",
     1000000, 0, 4, 1, 1024, kDefault, 250000, 250000, 250, 1024000, "k", 4},
    {"7600 / 4 = 1900: next one-digit step 2000 is within 10 % (2000 <= 2090)",
     7600, 0, 4, 1, 1000, kDefault, 1900, 2000, 2.0, 8000, "k", 4},
    {"4936 / 4 = 1234: 2000 > 1357.4 and 1200 != 1234, so up to two digits: 1300",
     4936, 0, 4, 1, 1000, kDefault, 1234, 1300, 1.3, 5200, "k", 4},
    {"999 / 4 = 249.75 rounds up to 250; below 1000 so no prefix",
     999, 0, 4, 1, 1000, kDefault, 250, 250, 250, 1000, "", 4},
    {"100 / 4 = 25, x 0.5 = 12.5 per tick: 20 > 13.75, 12 != 12.5, so 13; 13 / 0.5 x 4 = 104",
     100, 0, 4, 0.5, 1000, kDefault, 25, 13, 13, 104, "", 4},
    {"no maxima and no data: the maximum becomes 1, a tick of 1, top edge = ticks",
     0, 0, 4, 1, 1000, kDefault, 1, 1, 1, 4, "", 4},
    {"configured 10^10 above data 2 x 10^9 keeps the axis: 2.5 x 10^9 per tick, G",
     10000000000, 2000000000, 4, 1, 1000, kDefault, 2500000000, 2500000000, 2.5, 1e10, "G", 4},
    {"data 7600 above configured 1000 stretches the axis: as the 7600 row",
     1000, 7600, 4, 1, 1000, kDefault, 1900, 2000, 2.0, 8000, "k", 4},
    {"negative configured maximum: the data 999 alone sets the scale",
     -5, 999, 4, 1, 1000, kDefault, 250, 250, 250, 1000, "", 4},
    {"user list ',k,M' (3 items, 2 commas), 8 x 10^6 / 4 = 2 x 10^6 per tick: item 2, M",
     8000000, 0, 4, 1, 1000, std::string(",k,M"), 2000000, 2000000, 2, 8000000, "M", 2},
    {"user list ',k,M', 2000 per tick: item 1, k",
     8000, 0, 4, 1, 1000, std::string(",k,M"), 2000, 2000, 2, 8000, "k", 2},
    {"user list with an empty middle item 'b,,Mb', 2000 per tick: empty prefix",
     8000, 0, 4, 1, 1000, std::string("b,,Mb"), 2000, 2000, 2, 8000, "", 2},
    {"past the last prefix (T = 10^12): 2 x 10^15 per tick shows as 2000 T, never 2 T",
     8000000000000000, 0, 4, 1, 1000, kDefault, 2000000000000000, 2000000000000000, 2000,
     8e15, "T", 4},
    {"past the last prefix of ',k': 5 x 10^6 per tick shows as 5000 k; kilo applies once",
     20000000, 0, 4, 1, 1000, std::string(",k"), 5000000, 5000000, 5000, 2e7, "k", 1},
    {"ytics 0 is scaled as 1: 10^6 per tick, M",
     1000000, 0, 0, 1, 1000, kDefault, 1000000, 1000000, 1, 1000000, "M", 4},
    {"ytics -3 is scaled as 1 as well",
     1000000, 0, -3, 1, 1000, kDefault, 1000000, 1000000, 1, 1000000, "M", 4},
    {"yticsf 0 is taken as 1: as the 1000000 row",
     1000000, 0, 4, 0, 1000, kDefault, 250000, 250000, 250, 1000000, "k", 4},
    {"yticsf -2 is taken as 1",
     1000000, 0, 4, -2, 1000, kDefault, 250000, 250000, 250, 1000000, "k", 4},
    {"yticsf NaN is taken as 1",
     1000000, 0, 4, std::nan(""), 1000, kDefault, 250000, 250000, 250, 1000000, "k", 4},
    {"yticsf infinite is taken as 1",
     1000000, 0, 4, HUGE_VAL, 1000, kDefault, 250000, 250000, 250, 1000000, "k", 4},
    {"tick below 10 (d = 0): 20 / 4 x 0.5 = 2.5 rounds up to 3, so the top 3 / 0.5 x 4 = 24 "
     "stays above 20 (truncating to 2 would put it at 16)",
     20, 0, 4, 0.5, 1000, kDefault, 5, 3, 3, 24, "", 4},
    {"tick below 1 (d = -1): 1 x 0.1 = 0.1 per tick becomes 1, top 1 / 0.1 x 4 = 40, not a "
     "tick of 0 and a clamped top of 1",
     4, 0, 4, 0.1, 1000, kDefault, 1, 1, 1, 40, "", 4},
    {"whole ticks below 10 stay whole: 28 / 4 = 7",
     28, 0, 4, 1, 1000, kDefault, 7, 7, 7, 28, "", 4},
    {"the largest maximum: 2^63 per tick saturates at int64 max, shown in T",
     kMax64, 0, 1, 1, 1000, kDefault, kMax64, kMax64, 9223372.036854775807,
     9223372036854775807.0, "T", 4},
    {"kilo 0 makes the top edge 0: clamped to 1",
     1000000, 0, 4, 1, 0, kDefault, 250000, 250000, 250, 1, "k", 4},
};

TEST(VerticalScale, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const Scale s = vertical_scale(c.maximum, c.data_maximum, c.ticks, c.tick_factor,
                                       c.prefix_factor, c.prefixes);
        EXPECT_EQ(s.least_tick, c.least_tick);
        EXPECT_EQ(s.tick, c.tick);
        EXPECT_DOUBLE_EQ(s.tick_value, c.tick_value);
        EXPECT_DOUBLE_EQ(s.top_value, c.top_value);
        EXPECT_EQ(s.unit_prefix, c.unit_prefix);
        EXPECT_EQ(s.last_prefix, c.last_prefix);
    }
}

TEST(VerticalScale, UserListItemEndsAtItsComma) {
    // 2000 per tick picks item 1 of ",k,M": the prefix stops at the comma
    // after "k"; the last item, 2 x 10^6 per tick, runs to the list's end;
    // without a list the same tick takes the built-in M.
    EXPECT_EQ(vertical_scale(8000, 0, 4, 1, 1000, std::string(",k,M")).unit_prefix, "k");
    EXPECT_EQ(vertical_scale(8000000, 0, 4, 1, 1000, std::string(",k,M")).unit_prefix, "M");
    EXPECT_EQ(vertical_scale(8000000, 0, 4, 1, 1000, kDefault).unit_prefix, "M");
}

// Over a sweep of maxima and factors: the top edge never falls below the
// axis maximum, the tick is never 0, and the divisor of the axis numbers is
// the power the shown prefix stands for.
TEST(VerticalScale, TopCoversDataAndPrefixMatchesDivisor) {
    const double factors[] = {1, 0.5, 0.1, 0.7, 2.5, 0.001, 8};
    const int32_t tics[] = {1, 3, 4, 5};
    const char* const si[] = {"", "k", "M", "G", "T"};
    for (double f : factors) {
        for (int32_t t : tics) {
            for (int64_t maxv = 1; maxv < 100000000000000000; maxv = maxv * 7 / 3 + 1) {
                SCOPED_TRACE(::testing::Message()
                             << "maximum " << maxv << " ticks " << t << " factor " << f);
                const Scale s = vertical_scale(maxv, 0, t, f, 1000, kDefault);
                EXPECT_GE(s.tick, 1);
                EXPECT_GE(s.top_value, static_cast<double>(maxv) * (1 - 1e-12));
                int k = 0;
                while (k < 4 && s.unit_prefix != si[k]) ++k;
                ASSERT_EQ(s.unit_prefix, si[k]);
                EXPECT_DOUBLE_EQ(s.tick_value * std::pow(1000.0, k), static_cast<double>(s.tick));
            }
        }
    }
}

}  // namespace
}  // namespace korvel::graph
