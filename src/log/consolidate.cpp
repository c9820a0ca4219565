// One cursor walks the loaded history once for all eight averaging uses, so
// the cost is one pass. A row that matches its interval exactly is copied
// as integers, which keeps steady-state rows unchanged at any magnitude.
//
// The incremental walk is that same walk with one shortcut. Where the old
// layout shows that the cursor stands on a run of rows of the tier being
// walked, each ending where the next interval ends and one step long, the
// full walk would copy each of them and move the cursor one row on; the
// shortcut copies the run at once and moves the cursor past it. Every
// interval it averages therefore starts from the cursor the full walk has
// there, and gives the same row and the same diagnostics. A row copied
// as it stands is what the full walk's copy gives only while its peaks are
// not below its rates, which loading and updates ensure and test data not.
#include "consolidate.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "base/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

namespace {

static_assert(1 + (kFreshRows - 1) + 4 == kMaxNewRows);

constexpr std::size_t kLastTier = std::size(kTiers) - 1;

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

// How many of the next intervals of `tier`, ending at `end`, at most
// `wanted`, the old rows from `cursor` on match one to one: those of the
// same tier in the old layout, when the cursor's row ends at `end`. The
// oldest row of all reaches back to the epoch, not one step: it is averaged.
int matching_rows(const Log& log, const TierStart& old, std::size_t tier, int cursor, int64_t end,
                  int wanted) {
    const int last = old.first + full_step_rows(tier) - (tier == kLastTier ? 1 : 0);
    if (cursor < old.first || cursor >= last ||
        log.row(static_cast<std::size_t>(cursor)).time != end) {
        return 0;
    }
    return std::min(wanted, last - cursor);
}

// One tier from `end`; `unchanged`, when given, is the old layout whose
// matching runs are copied.
void walk_tier(const Log& log, IntervalWalk& walk, int64_t& end, std::size_t tier,
               const UpdateLayout* unchanged, std::vector<Row>& rows, AveragingNotes& notes) {
    const int64_t step = kTiers[tier].step;
    const int64_t aligned = base::floor_to(end, step);
    if (aligned < end) {
        walk.end = end;
        emit(log, walk, end - aligned, rows, notes);
        end = aligned;
    }
    const int full_rows = full_step_rows(tier);
    for (int x = 0; x < full_rows;) {
        const int run = unchanged == nullptr ? 0
                                             : matching_rows(log, (*unchanged)[tier], tier,
                                                             walk.cursor, end, full_rows - x);
        if (run > 0) {
            const auto from = log.rows().begin() + walk.cursor;
            rows.insert(rows.end(), from, from + run);
            walk.cursor += run;
            x += run;
            end -= run * step;  // the time of the row after the run: no limit is near
            continue;
        }
        walk.end = end;
        emit(log, walk, step, rows, notes);
        end = base::sub_sat(end, step);
        ++x;
    }
}

std::vector<Row> walk(const Log& log, const Row& newest, const UpdateLayout* unchanged,
                      AveragingNotes& notes) {
    std::vector<Row> rows;
    // Room for the history's whole storage, so that it can take these rows
    // over without a copy once they are written.
    rows.reserve(kRowsPerGrowth + 1);
    rows.push_back(newest);

    IntervalWalk cursor;
    int64_t end = log.row(0).time;
    for (std::size_t tier = 0; tier < std::size(kTiers); ++tier) {
        walk_tier(log, cursor, end, tier, unchanged, rows, notes);
    }
    return rows;
}

}  // namespace

std::vector<Row> consolidate(const Log& log, const Row& newest, AveragingNotes& notes) {
    return walk(log, newest, nullptr, notes);
}

std::optional<UpdateLayout> unchanged_rows_layout(const Log& log) {
    // Test data's rates are no update's, and may lie above their peaks,
    // which the full walk raises on a copy.
    if (log.has_test_rates()) return std::nullopt;
    const std::optional<UpdateLayout> layout = update_layout(log);
    if (!layout) return std::nullopt;
    // Above the floor no time of the layout was held at it, so its rows are
    // exactly one step apart and so are the intervals matched to them.
    constexpr int64_t kLastTierSpan = full_step_rows(kLastTier) * kTiers[kLastTier].step;
    if (layout->back().time <= base::kInt64Min + kLastTierSpan) return std::nullopt;
    return layout;
}

std::vector<Row> consolidate_update(const Log& log, const Row& newest, AveragingNotes& notes) {
    const std::optional<UpdateLayout> layout = unchanged_rows_layout(log);
    return walk(log, newest, layout ? &*layout : nullptr, notes);
}

}  // namespace korvel::log
