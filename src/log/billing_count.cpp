// The rows counted are the settled ones (log/settled_rows.h), newer than
// the newest the store counted, into the months that hold their starts; a
// row holds a value only where it is data, not a row from before the
// history began (as the exports tell them).
#include "log/billing_count.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/saturate.h"
#include "billing_calendar.h"
#include "log/billing_percentile.h"
#include "log/export.h"
#include "log/settled_rows.h"

namespace korvel::log {

namespace {

struct FiveMinutes {
    int64_t end = 0;  // the row's time; the interval starts one step earlier
    int64_t in = 0;
    int64_t out = 0;
    std::size_t index = 0;  // of its row in the history
};

int64_t traffic_of(int64_t rate);

// The settled rows that end after `after`, oldest first; rows past the
// calendar are left out.
std::vector<FiveMinutes> new_first_tier_rows(std::span<const Row> log, int64_t after) {
    std::vector<FiveMinutes> rows;
    const RowRange settled = settled_rows(log, after);
    for (std::size_t i = settled.oldest; i-- > settled.newest;) {
        const Row& row = log[i];
        if (row.time - kBillingStep < kCalendarLimit) {
            rows.push_back(FiveMinutes{row.time, row.in, row.out, i});
        }
    }
    return rows;
}

// The month `span`, nothing counted in it yet.
OpenMonth opened(const MonthSpan& span) {
    OpenMonth m;
    m.month = span.month;
    m.start = span.start;
    m.end = span.end;
    return m;
}

// Closes the current month while `counted_to` has reached its end, keeping
// the newest kClosedMonthsKept, and opens the next.
void close_ended_months(BillStore& store) {
    while (store.counted_to >= store.current.end) {
        store.closed.push_back(current_figures(store));
        if (store.closed.size() > kClosedMonthsKept) store.closed.erase(store.closed.begin());
        const OpenMonth& m = store.current;
        store.current = opened(month_after(MonthSpan{m.month, m.start, m.end}, store.zone));
    }
}

// When the months to `to` are more than the store keeps, starts at the
// oldest one it will keep: those before would be dropped as they close.
// Returns the intervals passed over.
int64_t skip_dropped_months(BillStore& store, int64_t to) {
    if (to < store.current.end) return 0;
    const int64_t keep_from = month_holding(to, store.zone).month - static_cast<int64_t>(kClosedMonthsKept);
    if (store.current.month >= keep_from) return 0;
    const MonthSpan span = month_numbered(keep_from, store.zone);
    const int64_t resume = ceil_to_grid(span.start);
    const int64_t passed = grid_intervals(store.counted_to, resume);
    store.closed.clear();
    store.current = opened(span);
    store.counted_to = resume;
    return passed;
}

// Counts the intervals from `counted_to` to `to` as missed, month by month.
int64_t mark_missed(BillStore& store, int64_t to) {
    int64_t missed = skip_dropped_months(store, to);
    while (store.counted_to < to) {
        const int64_t until = std::min(to, store.current.end);
        const int64_t n = grid_intervals(store.counted_to, until);
        store.current.missed += n;
        missed += n;
        store.counted_to = ceil_to_grid(until);
        close_ended_months(store);
    }
    return missed;
}

// Counts the interval that starts at `counted_to`.
void count_interval(BillStore& store, const FiveMinutes& row) {
    OpenMonth& m = store.current;
    const std::size_t capacity = kept_values_for(grid_intervals(m.start, m.end));
    ++m.intervals;
    m.in_total = base::add_sat(m.in_total, traffic_of(row.in));
    m.out_total = base::add_sat(m.out_total, traffic_of(row.out));
    keep_largest(m.in, row.in, capacity);
    keep_largest(m.out, row.out, capacity);
    keep_largest(m.larger, std::max(row.in, row.out), capacity);
    keep_largest(m.sum, base::add_sat(row.in, row.out), capacity);
    store.counted_to = row.end;
    close_ended_months(store);
}

// What an interval at `rate` adds to a total: rate * kBillingStep, held at
// the int64 limit. A rate below 0 (a log edited by hand) is no traffic, so
// a total is never negative.
int64_t traffic_of(int64_t rate) {
    if (rate <= 0) return 0;
    if (rate > base::kInt64Max / kBillingStep) return base::kInt64Max;
    return rate * kBillingStep;
}

}  // namespace

BillCount count_new_rows(BillStore& store, std::span<const Row> log) {
    BillCount count;
    const std::vector<FiveMinutes> rows = new_first_tier_rows(log, store.counted_to);
    if (rows.empty()) return count;
    // The rows from before the history began (a fresh start's zeros, after
    // the log was lost) come first and hold no traffic: they are missed.
    // Asked from the oldest: once one is not data, nothing from its row on
    // holds a value, and the next is asked of the rows before it alone.
    std::size_t nothing_from = log.size();
    auto data = rows.begin();
    for (; data != rows.end() && !is_sampled(log.first(nothing_from), data->index); ++data) {
        nothing_from = data->index;
    }
    const int64_t oldest_start = data == rows.end() ? rows.back().end : data->end - kBillingStep;
    if (oldest_start > store.counted_to) count.missed = mark_missed(store, oldest_start);
    for (auto row = data; row != rows.end(); ++row) {
        count_interval(store, *row);
        ++count.counted;
    }
    return count;
}

BillCount count_new_rows(BillStore& store, const Log& log) {
    const auto valid = static_cast<std::size_t>(std::max(log.valid_rows(), 0));
    return count_new_rows(store, log.rows().first(valid));
}

}  // namespace korvel::log
