// Whether a loaded history has the shape an update writes: the newest
// sample's row, then the four tiers, each after at most one row that aligns
// its times. Any other shape still loads; it only tells that something else
// wrote the file. Pure: any thread may ask.
#pragma once

#include "log/history.h"

namespace korvel::log {

bool has_update_layout(const Log& log);

// Whether a loaded history reaches as far as an update's tiers: the newest
// sample's row first, and as many rows after it as the tiers hold, the
// oldest where they end. Arithmetic on three rows, where has_update_layout
// reads every row's time; a log of that layout always has this extent.
bool has_update_extent(const Log& log);

}  // namespace korvel::log
