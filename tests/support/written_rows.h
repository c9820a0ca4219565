// The times of a history's rows as an update writes them, for tests that
// need a whole log in the tool's own layout: the newest sample's row, the
// previous sample's 300 seconds before it, then per tier an aligning row
// where needed and its full-step rows, 300, 1800, 7200 and 86400 seconds
// apart.
#pragma once

#include <cstdint>
#include <vector>

namespace korvel::testing {

// Rows of each tier's full step, and the steps; the day tier's come last.
constexpr int64_t kWrittenSteps[4] = {300, 1800, 7200, 86400};
constexpr int kWrittenCounts[4] = {599, 600, 600, 732};

// Newest first.
inline std::vector<int64_t> written_row_times(int64_t newest) {
    std::vector<int64_t> times{newest};
    int64_t now = newest - 300;
    for (int tier = 0; tier < 4; ++tier) {
        const int64_t step = kWrittenSteps[tier];
        if (now / step * step < now) {
            times.push_back(now);
            now = now / step * step;
        }
        for (int k = 0; k < kWrittenCounts[tier]; ++k, now -= step) times.push_back(now);
    }
    return times;
}

}  // namespace korvel::testing
