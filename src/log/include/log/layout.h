// Whether a loaded history has the shape an update writes: the newest
// sample's row, then the four tiers, each after at most one row that aligns
// its times. Any other shape still loads; it only tells that something else
// wrote the file. Pure: any thread may ask.
#pragma once

#include "log/history.h"

namespace korvel::log {

bool has_update_layout(const Log& log);

}  // namespace korvel::log
