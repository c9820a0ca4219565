// A history's traffic per calendar day in a zone: what the daily and
// daily-json exports write, one day a line. Exact to the rows' integer
// rates times their seconds, held at the int64 limits. Not for threads: the
// days are reckoned by changing the process's TZ while a call runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/history.h"

namespace korvel::log {

struct DayTotal {
    int64_t date = 0;   // the local date, as days since 1970-01-01
    int64_t start = 0;  // its first second in the zone
    int64_t end = 0;    // the next date's first second (23 or 25 hours on, as summer time changes)
    int64_t in_bytes = 0;  // the counters' unit times seconds
    int64_t out_bytes = 0;
    int64_t seconds_covered = 0;  // of the day, by data rows
    bool sampled() const { return seconds_covered > 0; }
    bool operator==(const DayTotal&) const = default;
};

// A hundred years of days: a log the tool wrote reaches back some 800, and
// one made by hand must not make an export of millions.
constexpr int64_t kMostDailyDays = 36600;

struct DailyTotals {
    std::vector<DayTotal> days;
    int64_t days_left_out = 0;  // older than the newest kMostDailyDays
};

// Every local day in `zone` that a row with an interval reaches, oldest
// first and none left out, from the one that holds the oldest such row's
// start to the one that holds the newest row's time; the newest
// kMostDailyDays of them, where there are more. Each second a data row
// covers counts in its day, from that row (the finest the log keeps for
// that time); the rows from before the history began give a day no bytes
// and no seconds. The days run from the one that holds the epoch to the one
// that holds 9999-12-01 00:00 UTC at most; seconds outside them are not
// counted.
DailyTotals daily_totals(const Log& log, const std::string& zone);

// A header, then one line a day:
// day,in_bytes,out_bytes,seconds_covered,sampled, the day as YYYY-MM-DD.
std::string daily_csv(const std::vector<DayTotal>& days);

// {"target", "zone", "days": [{"day", "in_bytes", "out_bytes",
// "seconds_covered", "sampled"}]}, sampled true or false.
std::string daily_json(const std::vector<DayTotal>& days, std::string_view target,
                       std::string_view zone);

}  // namespace korvel::log
