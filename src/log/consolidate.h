// The rows of a new log: the newest row, then the loaded history re-averaged
// into the four tiers of ever coarser steps, each led by at most one row
// that aligns the times to its step.
#pragma once

#include <cstddef>
#include <vector>

#include "log/history.h"
#include "log/interval_average.h"

namespace korvel::log {

// The most rows consolidate() returns: the newest, the tiers' full-step
// rows (one fewer in the first) and one aligning row per tier.
constexpr std::size_t kMaxNewRows = 2536;

// The new rows, newest first: `newest`, then the tiers walked from the time
// of the loaded row 0 with one cursor. The averaging's diagnostics go to
// `notes`, in order.
std::vector<Row> consolidate(const Log& log, const Row& newest, AveragingNotes& notes);

}  // namespace korvel::log
