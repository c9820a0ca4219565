// The rows of a new log: the newest row, then the loaded history re-averaged
// into the four tiers of ever coarser steps, each led by at most one row
// that aligns the times to its step. An update of a log it wrote itself
// averages only the rows whose source interval changed and copies the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "log/history.h"
#include "log/interval_average.h"
#include "log/layout.h"

namespace korvel::log {

// The most rows consolidate() returns: the newest, the tiers' full-step
// rows (one fewer in the first) and one aligning row per tier.
constexpr std::size_t kMaxNewRows = 2536;

// The full walk: `newest`, then every tier averaged from the time of the
// loaded row 0 with one cursor. The averaging's diagnostics go to `notes`,
// in order. The reference the incremental walk is held to.
std::vector<Row> consolidate(const Log& log, const Row& newest, AveragingNotes& notes);

// The layout the incremental walk may trust: an update's, whose times stay
// clear of the int64 floor, in a log whose rates test data did not set (a
// rate above its peak does not copy as it stands). None for any other log.
std::optional<UpdateLayout> unchanged_rows_layout(const Log& log);

// What an update takes: the incremental walk where the log allows it, else
// the full walk. The same rows and notes either way.
std::vector<Row> consolidate_update(const Log& log, const Row& newest, AveragingNotes& notes);

}  // namespace korvel::log
