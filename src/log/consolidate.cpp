// One cursor walks the loaded history once for all eight averaging uses, so
// the cost is one pass. A row that matches its interval exactly is copied
// as integers, which keeps steady-state rows unchanged at any magnitude.
#include "consolidate.h"

#include <algorithm>
#include <cstdint>

#include "base/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

namespace {

static_assert(1 + (kFreshRows - 1) + 4 == kMaxNewRows);

// Averages the `seconds` ending at walk.end and appends the row.
void emit(const Log& log, IntervalWalk& walk, int64_t seconds, std::vector<Row>& rows,
          AveragingNotes& notes) {
    const int copied = walk.cursor;
    const Coverage coverage = average_interval(log, walk, seconds);
    record(notes, coverage, walk.covered_seconds);
    Row row;
    row.time = walk.end;
    if (walk.copied_row) {
        const Row& old = log.row(static_cast<std::size_t>(copied));
        row.in = old.in;
        row.out = old.out;
    } else {
        row.in = base::saturate<int64_t>(walk.in_mean);
        row.out = base::saturate<int64_t>(walk.out_mean);
    }
    // A mean can exceed the peaks it came from (rounding near 2^53, rows of
    // negative time); the loader would raise the peak, so raise it here and
    // memory stays equal to what the next run loads.
    row.in_peak = std::max(walk.in_peak, row.in);
    row.out_peak = std::max(walk.out_peak, row.out);
    rows.push_back(row);
}

void walk_tier(const Log& log, IntervalWalk& walk, int64_t& end, int64_t step, int full_rows,
               std::vector<Row>& rows, AveragingNotes& notes) {
    const int64_t aligned = base::floor_to(end, step);
    if (aligned < end) {
        walk.end = end;
        emit(log, walk, end - aligned, rows, notes);
        end = aligned;
    }
    for (int x = 0; x < full_rows; ++x) {
        walk.end = end;
        emit(log, walk, step, rows, notes);
        end = base::sub_sat(end, step);
    }
}

}  // namespace

std::vector<Row> consolidate(const Log& log, const Row& newest, AveragingNotes& notes) {
    std::vector<Row> rows;
    // Room for the history's whole storage, so that it can take these rows
    // over without a copy once they are written.
    rows.reserve(kRowsPerGrowth + 1);
    rows.push_back(newest);

    IntervalWalk walk;
    int64_t end = log.row(0).time;
    for (const Tier& tier : kTiers) {
        // The newest row stands in for one row of the first tier.
        const int full_rows = &tier == &kTiers[0] ? tier.rows - 1 : tier.rows;
        walk_tier(log, walk, end, tier.step, full_rows, rows, notes);
    }
    return rows;
}

}  // namespace korvel::log
