// A target's billing store as a value: the month being counted with the
// largest values of its four series, and the closed months' final figures.
// It is derived from the log's five-minute rows alone, so the next update
// can always catch up what a lost write left out. Values and pure functions
// but for the zone (start_bill changes TZ while it runs): not for threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/history.h"
#include "log/tiers.h"

namespace korvel::log {

// The grid the store counts in: the first tier's, five minutes from the epoch.
constexpr int64_t kBillingStep = kTiers[0].step;

// Closed months a store keeps: two years of bills.
constexpr std::size_t kClosedMonthsKept = 24;

// One month as the report shows it. The percentiles and maxima are absent
// while no interval is counted.
struct MonthFigures {
    int64_t month = 0;      // year * 12 + month - 1
    int64_t intervals = 0;  // counted
    int64_t expected = 0;   // grid intervals from the store's or the month's start to its end
                            // (to the newest counted for the month being counted)
    int64_t missed = 0;     // left the first tier before an update saw them
    std::optional<int64_t> in_p95, out_p95, larger_p95, sum_p95;
    std::optional<int64_t> in_max, out_max;
    int64_t in_total = 0;  // the log's unit times seconds, never below 0, held at the int64 limit
    int64_t out_total = 0;
    bool operator==(const MonthFigures&) const = default;
};

// The month being counted.
struct OpenMonth {
    int64_t month = 0;  // year * 12 + month - 1
    int64_t start = 0;  // its first second in the store's zone
    int64_t end = 0;    // the next month's first second
    int64_t intervals = 0;
    int64_t missed = 0;
    int64_t in_total = 0;
    int64_t out_total = 0;
    // The largest values of each series, largest first; as many as were
    // counted, up to kept_values_for(the month's grid intervals).
    std::vector<int64_t> in, out, larger, sum;
    bool operator==(const OpenMonth&) const = default;
};

struct BillStore {
    std::string zone;        // IANA name or TZ value the months are reckoned in
    int64_t first = 0;       // start of the first interval the store counts
    int64_t counted_to = 0;  // end of the newest interval counted (a row's time), `first`
                             // while none is; every interval before it is counted or missed
    std::vector<MonthFigures> closed;  // oldest first, at most kClosedMonthsKept
    OpenMonth current;                 // the month that holds `counted_to`
    bool operator==(const BillStore&) const = default;
};

// The first grid time at or after t, for t within the calendar's times.
int64_t ceil_to_grid(int64_t t);

// Grid interval starts in [from, to): multiples of kBillingStep.
int64_t grid_intervals(int64_t from, int64_t to);

// The figures of the month being counted, as if it closed now.
MonthFigures current_figures(const BillStore& store);

struct BillStart {
    enum Status {
        kStarted,
        kZoneNotStorable,  // the zone holds a line feed or a NUL, names a file outside
                           // the zone database (is_keepable_zone), or is neither a zone
                           // there nor a TZ rule (is_known_zone)
        kOutOfCalendar,    // the first interval lies before 1970 or after 9999-11
    };
    Status status = kStarted;
    BillStore store;
};

// A new store for `log` in `zone`: its first interval is the first grid
// interval that starts at or after the newest sample, or after `run_time`
// for a history with no sample yet, whose rows are a fresh start's zeros.
BillStart start_bill(const Log& log, int64_t run_time, const std::string& zone);

}  // namespace korvel::log
