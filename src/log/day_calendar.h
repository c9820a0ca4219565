// Calendar days in a time zone, as Unix times: a day runs from the first
// second of its local date to the first second of the next date there, so
// the days summer time shortens or lengthens (23 or 25 hours) and a date a
// zone skips come out as the zone has them. The zone is an IANA name or any
// TZ value. Not for threads: it is applied by changing the process's TZ
// while a call runs (zone_in_effect.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::log {

struct DaySpan {
    int64_t date = 0;   // the local date, as days since 1970-01-01
    int64_t start = 0;  // its first second in the zone
    int64_t end = 0;    // the next date's first second
    bool operator==(const DaySpan&) const = default;
};

// The local days that hold the seconds after `from` up to `to`, oldest
// first, one after the other; those seconds are taken within the billing
// calendar's times (billing_calendar.h), and none for `to` <= `from`.
std::vector<DaySpan> days_between(int64_t from, int64_t to, const std::string& zone);

// The local date at `t`, taken within the calendar's times, as days since
// 1970-01-01.
int64_t date_at(int64_t t, const std::string& zone);

// "YYYY-MM-DD" of a date in the calendar's times.
std::string date_label(int64_t date);

}  // namespace korvel::log
