// The walk stops at the first row that breaks the step, at the first tier's
// end, or at the first row no newer than `after`: the rows it passes are one
// unbroken run, so they are a range of the history, not a copy.
#include "log/settled_rows.h"

#include "base/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

namespace {

constexpr int64_t kStep = kTiers[0].step;
// The first tier's grid rows after the previous sample's.
constexpr int kFirstTierGridRows = kTiers[0].rows - 1;

// The time of row i of `rows`; past them, the look-ahead's zero rows.
int64_t time_of(std::span<const Row> rows, std::size_t i) { return i < rows.size() ? rows[i].time : 0; }

}  // namespace

RowRange settled_rows(std::span<const Row> rows, int64_t after) {
    if (rows.size() < 2) return {};
    std::size_t i = 1;
    int64_t end = rows[1].time;
    if (base::floor_to(end, kStep) < end) {
        ++i;  // the previous sample's own row, which ends off the grid
        end = base::floor_to(end, kStep);
    }
    const std::size_t newest = i;
    for (int k = 0; k < kFirstTierGridRows && i < rows.size() && end > after; ++k, ++i) {
        if (rows[i].time != end || time_of(rows, i + 1) != base::sub_sat(end, kStep)) break;
        end = base::sub_sat(end, kStep);
    }
    return {newest, i};
}

}  // namespace korvel::log
