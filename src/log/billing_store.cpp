// The store's figures come from the kept values at the moment they are
// asked for, so a closed month's line and the current month's report row
// are computed by the same code.
#include "log/billing_store.h"

#include <algorithm>
#include <string_view>

#include "base/saturate.h"
#include "billing_calendar.h"
#include "log/billing_percentile.h"
#include "log/export.h"

namespace korvel::log {

// A time already on the grid stays where it is; kBillingStep + 1 goes up to 2 * kBillingStep.
int64_t ceil_to_grid(int64_t t) { return base::floor_to(t + (kBillingStep - 1), kBillingStep); }

// Counts the grid points in [from, to). Both ends round up alike, so spans that meet off the grid
// neither share an interval nor lose one.
int64_t grid_intervals(int64_t from, int64_t to) {
    if (to <= from) return 0;
    return (ceil_to_grid(to) - ceil_to_grid(from)) / kBillingStep;
}

MonthFigures current_figures(const BillStore& store) {
    const OpenMonth& m = store.current;
    MonthFigures f;
    f.month = m.month;
    f.intervals = m.intervals;
    // The month the store began in is expected only from `first`, and a month still open only up
    // to `counted_to`.
    f.expected = grid_intervals(std::max(store.first, m.start), std::min(store.counted_to, m.end));
    f.missed = m.missed;
    // The rank comes from the intervals counted, not from the values kept: with 100 intervals it
    // is index 5, the sixth largest.
    f.in_p95 = percentile_95(m.in, m.intervals);
    f.out_p95 = percentile_95(m.out, m.intervals);
    f.larger_p95 = percentile_95(m.larger, m.intervals);
    f.sum_p95 = percentile_95(m.sum, m.intervals);
    if (!m.in.empty()) f.in_max = m.in.front();
    if (!m.out.empty()) f.out_max = m.out.front();
    f.in_total = m.in_total;
    f.out_total = m.out_total;
    return f;
}

BillStart start_bill(const Log& log, int64_t run_time, const std::string& zone) {
    BillStart start;
    if (!is_keepable_zone(zone) || !is_known_zone(zone)) {
        start.status = BillStart::kZoneNotStorable;
        return start;
    }
    const RawSample& sample = log.newest_sample();
    const int64_t newest = has_sample(sample) ? sample.time : run_time;
    // One step is held back so that rounding up stays below kCalendarLimit, as month_holding
    // requires.
    if (newest < kCalendarFirst || newest > kCalendarLimit - kBillingStep) {
        start.status = BillStart::kOutOfCalendar;
        return start;
    }
    const int64_t first = ceil_to_grid(newest);
    const MonthSpan span = month_holding(first, zone);
    BillStore& store = start.store;
    store.zone = zone;
    store.first = first;
    // Equal to `first`, so nothing is counted or missed yet, even when the month began earlier.
    store.counted_to = first;
    store.current.month = span.month;
    store.current.start = span.start;
    store.current.end = span.end;
    return start;
}

}  // namespace korvel::log
