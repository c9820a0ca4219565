// Calendar months in a time zone, as Unix times: a billing month runs from
// the first second of its first day in the store's zone to the first second
// of the next month's. The zone is an IANA name or any TZ value.
// Not for threads: the zone is applied by changing the process's TZ while
// a call runs (see billing_calendar.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::log {

// Times a store deals in: from the epoch to 9999-12-01 00:00 UTC, so every
// month it names has a four-digit year in any zone and the clock never
// leaves what the C library converts.
constexpr int64_t kCalendarFirst = 0;
constexpr int64_t kCalendarLimit = 253399622400;

struct MonthSpan {
    int64_t month = 0;  // year * 12 + month - 1, so consecutive months differ by 1
    int64_t start = 0;  // its first second in the zone
    int64_t end = 0;    // the next month's first second
    bool operator==(const MonthSpan&) const = default;
};

// The month that holds `t`, in [kCalendarFirst, kCalendarLimit).
MonthSpan month_holding(int64_t t, const std::string& zone);

// The month numbered `month` (year * 12 + month - 1).
MonthSpan month_numbered(int64_t month, const std::string& zone);

// The month after `span`: it starts where `span` ends.
MonthSpan month_after(const MonthSpan& span, const std::string& zone);

// "YYYY-MM" of a month number from 1969-12 to 9999-12, and back.
std::string month_label(int64_t month);
std::optional<int64_t> parse_month_label(std::string_view text);

// The first and last months a store may name.
constexpr int64_t kFirstMonth = 1969 * 12 + 11;  // the epoch west of UTC
constexpr int64_t kLastMonth = 9999 * 12 + 11;

}  // namespace korvel::log
