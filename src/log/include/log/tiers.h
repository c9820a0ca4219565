// The four tiers of a log, in the order they follow the newest row: ever
// coarser steps, so a fixed number of rows holds two years. A fresh history
// and the consolidation share this one table. Constant: any thread may read it.
#pragma once

#include <cstdint>

namespace korvel::log {

struct Tier {
    int64_t step;  // seconds per row
    int rows;      // rows of the full step
};

// About two days, twelve and a half days, fifty days and two years. The
// newest row takes the place of one row of the first tier when an update
// writes the log, so the five-minute section stays 600 rows.
constexpr Tier kTiers[] = {{300, 600}, {1800, 600}, {7200, 600}, {86400, 732}};

// Rows of a fresh history: every tier full.
constexpr int kFreshRows = kTiers[0].rows + kTiers[1].rows + kTiers[2].rows + kTiers[3].rows;

}  // namespace korvel::log
