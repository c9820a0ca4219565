// Row i of the history covers the seconds after the time of row i+1 up to
// its own. An interval either matches one row exactly (copied unchanged, so
// steady-state consolidation carries old rows over as they were) or is the
// overlap-weighted mean of the rows under it.
#include "log/interval_average.h"

#include <algorithm>

#include "base/saturate.h"

namespace korvel::log {

Coverage average_interval(const Log& log, IntervalWalk& w, int64_t seconds) {
    const std::span<const Row> rows = log.rows();
    const int valid = log.valid_rows();
    auto time_of = [&rows](int i) { return rows[static_cast<std::size_t>(i)].time; };

    w.start = base::sub_sat(w.end, seconds);
    w.copied_row = false;
    w.covered_seconds = 0;
    w.in_peak = 0;
    w.out_peak = 0;
    w.in_mean = 0;
    w.out_mean = 0;

    if (time_of(w.cursor) == w.end && w.cursor < valid && time_of(w.cursor + 1) == w.start) {
        const Row& row = rows[static_cast<std::size_t>(w.cursor)];
        w.in_mean = static_cast<double>(row.in);
        w.out_mean = static_cast<double>(row.out);
        w.in_peak = row.in_peak;
        w.out_peak = row.out_peak;
        w.copied_row = true;
        ++w.cursor;
        return Coverage::kCovered;
    }

    // The row at the cursor ends before the interval does: nothing covers
    // the interval's newest part.
    if (w.end > time_of(w.cursor)) return Coverage::kReadAhead;

    while (w.end <= time_of(w.cursor + 1) && w.cursor < valid) ++w.cursor;

    for (;;) {
        const Row& row = rows[static_cast<std::size_t>(w.cursor)];
        const int64_t overlap =
            base::sub_sat(std::min(w.end, time_of(w.cursor)), std::max(w.start, time_of(w.cursor + 1)));
        w.in_mean += static_cast<double>(row.in) * static_cast<double>(overlap);
        w.out_mean += static_cast<double>(row.out) * static_cast<double>(overlap);
        w.covered_seconds = base::add_sat(w.covered_seconds, overlap);
        w.in_peak = std::max(w.in_peak, row.in_peak);
        w.out_peak = std::max(w.out_peak, row.out_peak);

        if (!(w.start <= time_of(w.cursor + 1))) break;  // the row reaches into the next interval
        // Past valid_rows lie only zero rows: staying on the first of them
        // yields the same and keeps reads within valid_rows + 1.
        if (w.cursor >= valid) break;
        ++w.cursor;
        if (!(w.cursor < valid)) break;
        if (!(w.start < time_of(w.cursor))) break;
    }

    const Coverage coverage =
        w.covered_seconds == seconds ? Coverage::kCovered : Coverage::kMismatch;
    if (w.covered_seconds == 0) {
        // Nothing covered the interval: no traffic rather than 0/0.
        w.in_mean = 0;
        w.out_mean = 0;
        return coverage;
    }
    w.in_mean /= static_cast<double>(w.covered_seconds);
    w.out_mean /= static_cast<double>(w.covered_seconds);
    return coverage;
}

}  // namespace korvel::log
