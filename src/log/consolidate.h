// The rows of a new log: the newest row, then the loaded history re-averaged
// into four tiers of ever coarser steps (5 minutes, 30 minutes, 2 hours,
// 1 day), each led by at most one row that aligns the times to its step.
#pragma once

#include <cstddef>
#include <vector>

#include "log/history.h"

namespace korvel {

// The most rows consolidate() returns: the newest, 599 + 600 + 600 + 732
// full-step rows and one aligning row per tier.
constexpr std::size_t kMaxNewRows = 2536;

// The new rows, newest first: `newest`, then the tiers walked from the time
// of the loaded row 0 with one cursor. Needs log.history to hold
// histvalid + 2 rows. Writes only the averaging's diagnostics.
std::vector<HISTORY> consolidate(const Log& log, const HISTORY& newest);

}  // namespace korvel
