// The one averaging walk shared by the consolidation and the graph renderer:
// the time-weighted mean and the peaks of the history over an interval that
// ends at `now`, with a cursor that only moves towards older rows.
#pragma once

#include <cstdint>

#include "log/history.h"

namespace korvel {

// Caller-owned state of one walk. Set `now` and n = 0 before the first
// interval; each call sets `nextnow` and the outputs and advances `n`.
struct Walk {
    int64_t now = 0;      // input: end of the target interval (inclusive)
    int64_t nextnow = 0;  // now - S: start of the target interval (exclusive)
    int n = 0;            // history cursor
    double inr = 0;       // time-weighted means
    double outr = 0;
    int64_t inmax = 0;  // peaks of the rows visited
    int64_t outmax = 0;
    int64_t avc = 0;     // seconds of the interval the rows covered
    bool exact = false;  // one row matched the interval and was copied
};

// Averages the interval of S seconds ending at w.now. Needs log.history to
// hold at least histvalid + 2 rows; the cursor never passes histvalid. May
// write one of its two diagnostics to standard error; always returns.
void average_interval(const Log& log, Walk& w, int64_t S);

}  // namespace korvel
