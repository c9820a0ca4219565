// The nearest rank in integers, and the largest values kept: enough of them
// that the 95th read from them is the one a full sort gives.
#include "log/billing_percentile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace korvel::log {
namespace {

TEST(BillingPercentile, NearestRank) {
    struct Case {
        int64_t n;
        int64_t rank;  // ceil(0.95 n)
    };
    const Case cases[] = {
        {1, 1},        // one value is its own 95th
        {19, 19},      // 18.05 up: still the largest
        {20, 19},      // exactly 19: the second largest
        {21, 20},      // 19.95 up
        {40, 38},      // exactly 38
        {8640, 8208},  // a 30-day month: exactly 8208
        {8928, 8482},  // 31 days: 8481.6 up
        {8959, 8512},  // 8511.05 up: the 448th largest
        {8960, 8512},  // exactly 8512: the 449th largest
        // The seconds of the longest span: 19 n is past int64, ceil(0.95 n)
        // is 8762203435012037016.65 up.
        {9223372036854775807, 8762203435012037017},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(nearest_rank_95(c.n), c.rank);
    }
}

TEST(BillingPercentile, KeptValuesForAMonth) {
    EXPECT_EQ(kMostMonthIntervals, 8952);
    EXPECT_EQ(kExactUpTo, 8959);
    EXPECT_EQ(kept_values_for(8952), 448u);
    EXPECT_EQ(kept_values_for(8959), 448u);
    EXPECT_EQ(kept_values_for(8960), 449u);  // floor(8960 / 20) + 1
    EXPECT_EQ(kept_values_for(9300), 466u);  // a TZ rule's 25-hour shift
}

// The 95th from the kept values equals the full sort's for every prefix of
// a sequence: ascending, descending, all equal, few distinct, random. The
// capacity is that of the longest prefix, as a month keeps.
TEST(BillingPercentile, KeptValuesGiveTheSortedAnswer) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    std::mt19937_64 random(27);
    struct Case {
        const char* why;
        std::vector<int64_t> values;
    };
    std::vector<Case> cases = {
        {"ascending: every value displaces the smallest", {}},
        {"descending: nothing new is kept once full", {}},
        {"all equal", std::vector<int64_t>(9000, 7)},
        {"three distinct values", {}},
        {"random with the int64 ends", {}},
    };
    for (int64_t i = 0; i < 9000; ++i) {
        cases[0].values.push_back(i);
        cases[1].values.push_back(9000 - i);
        cases[3].values.push_back(static_cast<int64_t>(random() % 3));
        const uint64_t r = random();
        cases[4].values.push_back(r % 50 == 0 ? kMax : r % 50 == 1 ? -kMax - 1 : static_cast<int64_t>(r % 1000));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t capacity = kept_values_for(static_cast<int64_t>(c.values.size()));
        std::vector<int64_t> largest;
        std::vector<int64_t> sorted;  // every value so far, ascending
        for (const int64_t v : c.values) {
            keep_largest(largest, v, capacity);
            sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v);
            const auto n = static_cast<int64_t>(sorted.size());
            ASSERT_EQ(percentile_95(largest, n), sorted[static_cast<std::size_t>(nearest_rank_95(n) - 1)])
                << "after " << n;
            ASSERT_TRUE(std::is_sorted(largest.begin(), largest.end(), std::greater<>()));
        }
        EXPECT_EQ(largest.size(), capacity);
    }
}

TEST(BillingPercentile, NoValueWithoutIntervalsOrPastTheKept) {
    const std::vector<int64_t> three = {9, 5, 1};
    EXPECT_EQ(percentile_95(three, 0), std::nullopt);
    EXPECT_EQ(percentile_95(three, 59), 1);            // floor(59 / 20) = 2 below the largest
    EXPECT_EQ(percentile_95(three, 60), std::nullopt);  // would need a fourth
}

}  // namespace
}  // namespace korvel::log
