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

// Whether `t` can be the first second of month number `month` in some zone:
// no further from that month's first midnight in UTC than any zone's offset.
// Arithmetic alone, no zone applied, so a store's text is checked cheaply.
bool could_start_month(int64_t t, int64_t month);

// Whether a store may keep `zone` and hand it to the C library: one line,
// and no file outside the zone database. The library reads a zone that
// names a file; a store may have been planted by another account, so an
// absolute name must lie under /usr/share/zoneinfo/ or be /etc/localtime,
// and no name may climb out with "..". Names relative to the database and
// POSIX TZ rules are kept as they are.
bool is_keepable_zone(std::string_view zone);

// Whether the C library reckons in `zone` what it names, which a store must
// know before it keeps it: any other text the library takes silently as UTC
// (a misspelt "Europe/Berln"), and the months would be counted there. Known
// are a zone file of the database (relative to TZDIR, else to
// /usr/share/zoneinfo, or a whole path), a POSIX TZ rule, and what the
// library and this tool take for UTC without a database: "" and "UTC". A
// leading ':' is passed over, as the library does.
bool is_known_zone(std::string_view zone);

// "YYYY-MM" of a month number from 1969-12 to 9999-12, and back.
std::string month_label(int64_t month);
std::optional<int64_t> parse_month_label(std::string_view text);

// The first and last months a store may name.
constexpr int64_t kFirstMonth = 1969 * 12 + 11;  // the epoch west of UTC
constexpr int64_t kLastMonth = 9999 * 12 + 11;

}  // namespace korvel::log
