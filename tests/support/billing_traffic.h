// Random traffic for the billing feeds: samples about every five minutes, a
// few an hour or more apart, and rates that make the percentile's hard cases
// (repeated values, bursts, the int64 limit, long runs of one value).
#pragma once

#include <cstdint>
#include <limits>
#include <random>

namespace korvel::testing {

struct BillingTraffic {
    explicit BillingTraffic(uint64_t seed) : random(seed) {}

    // A number from 0 to n - 1.
    int64_t uniform(int64_t n) { return static_cast<int64_t>(random() % static_cast<uint64_t>(n)); }

    // The next sample's time after `t`; during a run of one value the samples
    // fall on the grid, so the rows hold that value exactly.
    int64_t next_time(int64_t t) {
        t += equal > 0 ? 300 - t % 300 : 300 + uniform(91) - 45;
        if (uniform(600) == 0) t += kHour * (1 + uniform(5));
        return t;
    }

    struct Rates {
        int64_t in;
        int64_t out;
    };

    // Rates in steps of 500, so values repeat; bursts a hundred times
    // higher, one in ten near the int64 limit (sums and totals saturate).
    Rates next_rates() {
        Rates r{500 * uniform(100), 500 * uniform(200)};
        if (burst == 0 && uniform(150) == 0) burst = 1 + uniform(12);
        if (equal == 0 && uniform(200) == 0) {
            equal = 20 + uniform(200);
            equal_value = 500 * uniform(100);
        }
        if (burst > 0) {
            --burst;
            r.in = uniform(10) == 0 ? kNearTheLimit : r.in * 100;
            r.out = uniform(10) == 0 ? kNearTheLimit : r.out * 100;
        } else if (equal > 0) {
            --equal;
            r = {equal_value, equal_value};
        }
        return r;
    }

    static constexpr int64_t kHour = 3600;
    static constexpr int64_t kNearTheLimit = std::numeric_limits<int64_t>::max() / 4 * 3;
    std::mt19937_64 random;
    int64_t burst = 0;        // rates of a burst still to come
    int64_t equal = 0;        // rates of a run of one value still to come
    int64_t equal_value = 0;  // that value
};

}  // namespace korvel::testing
