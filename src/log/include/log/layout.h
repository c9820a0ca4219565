// Whether a loaded history has the shape an update writes: the newest
// sample's row, then the four tiers, each after at most one row that aligns
// its times. Any other shape still loads; it only tells that something else
// wrote the file, and an update then averages every row again. Pure: any
// thread may ask.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "log/history.h"
#include "log/tiers.h"

namespace korvel::log {

// Where a tier's full-step rows begin: the first one's index and time. Each
// next row of the tier is one step older.
struct TierStart {
    int first = 0;
    int64_t time = 0;
};
using UpdateLayout = std::array<TierStart, std::size(kTiers)>;

// The full-step rows a tier has in a log an update wrote: the newest row
// takes the place of one row of the first tier.
constexpr int full_step_rows(std::size_t tier) {
    return tier == 0 ? kTiers[0].rows - 1 : kTiers[tier].rows;
}

// The tiers' places, when the history is in an update's layout.
std::optional<UpdateLayout> update_layout(const Log& log);

bool has_update_layout(const Log& log);

// Whether a loaded history reaches as far as an update's tiers: the newest
// sample's row first, and as many rows after it as the tiers hold, the
// oldest where they end. Arithmetic on three rows, where has_update_layout
// reads every row's time; a log of that layout always has this extent.
bool has_update_extent(const Log& log);

}  // namespace korvel::log
