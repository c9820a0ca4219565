// The seconds of a history that hold traffic: each data row's interval,
// after the next older row's time up to its own. The oldest valid row,
// whose start the log does not hold, and the rows from before the history
// began (export.h's sampled_rows) hold none. Every second is taken from the
// one row that covers it, the finest the log still keeps for that time: the
// five-minute rows of the last two days, then 30-minute, 2-hour and daily
// rows. The totals, the percentile and the daily export share this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "log/history.h"
#include "log/time_span.h"

namespace korvel::log {

// Rows 0 .. this - 1 of `log` are the data rows with an interval.
std::size_t rows_with_data_seconds(const Log& log);

// Calls visit(row, start, end) for each data row with seconds in `span`,
// newest first: the seconds after `start` up to `end` are the row's there.
template <typename Visit>
void visit_data_seconds(const Log& log, TimeSpan span, Visit&& visit) {
    const std::size_t rows = rows_with_data_seconds(log);
    for (std::size_t i = 0; i < rows; ++i) {
        const Row& row = log.row(i);
        if (row.time <= span.start) return;  // it and every older row end before the span
        const int64_t start = std::max(log.row(i + 1).time, span.start);
        const int64_t end = std::min(row.time, span.end);
        if (end > start) visit(row, start, end);
    }
}

}  // namespace korvel::log
