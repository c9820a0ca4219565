// A day's end is found from its start: one day later, checked with two
// conversions, on all but the days summer time changes; there, and at any
// other irregular midnight, by bisection on "the local date has passed the
// day's", which needs nothing but localtime_r, as the months do.
#include "day_calendar.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "billing_calendar.h"
#include "number_text.h"
#include "zone_in_effect.h"

namespace korvel::log {

namespace {

constexpr int64_t kDay = 86400;
// Further than any day is long or any zone's offset reaches (a TZ rule
// allows 25 hours).
constexpr int64_t kSearchReach = 3 * kDay;

// The local date at `t`, in the zone in effect, as days since 1970-01-01.
int64_t local_date(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) return 0;  // not within the calendar's times
    const std::chrono::year_month_day ymd{
        std::chrono::year{tm.tm_year + 1900},
        std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
        std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

// The first second after `before` whose local date is past `date`, where
// `before`'s is not: at most kSearchReach later.
int64_t first_second_past(int64_t date, int64_t before) {
    int64_t at = before + kSearchReach;
    if (local_date(at) <= date) return at;  // no zone does this
    while (at - before > 1) {
        const int64_t mid = before + (at - before) / 2;
        if (local_date(mid) > date) {
            at = mid;
        } else {
            before = mid;
        }
    }
    return at;
}

// The first second of the local day that holds `t`.
int64_t start_of_day_holding(int64_t t) {
    const int64_t date = local_date(t);
    const int64_t before = t - kSearchReach;
    if (local_date(before) >= date) return before;  // no zone does this
    return first_second_past(date - 1, before);
}

// The first second of the day after the one that starts at `start`.
int64_t end_of_day(const DaySpan& day) {
    const int64_t next = day.start + kDay;
    if (local_date(next) > day.date && local_date(next - 1) <= day.date) return next;
    return first_second_past(day.date, day.start);
}

}  // namespace

std::vector<DaySpan> days_between(int64_t from, int64_t to, const std::string& zone) {
    from = std::max(from, kCalendarFirst);
    to = std::min(to, kCalendarLimit);
    std::vector<DaySpan> days;
    if (to <= from) return days;
    const ZoneInEffect in_effect(zone);
    DaySpan day{local_date(from), start_of_day_holding(from), 0};
    for (;;) {
        day.end = end_of_day(day);
        days.push_back(day);
        if (day.end >= to) return days;
        day = DaySpan{local_date(day.end), day.end, 0};
    }
}

int64_t date_at(int64_t t, const std::string& zone) {
    const ZoneInEffect in_effect(zone);
    return local_date(std::clamp(t, kCalendarFirst, kCalendarLimit - 1));
}

std::string date_label(int64_t date) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{date}}};
    std::string text;
    const auto two_digits = [&text](unsigned v) {
        if (v < 10) text.push_back('0');
        append_int(text, v);
    };
    append_int(text, static_cast<int>(ymd.year()));
    text.push_back('-');
    two_digits(static_cast<unsigned>(ymd.month()));
    text.push_back('-');
    two_digits(static_cast<unsigned>(ymd.day()));
    return text;
}

}  // namespace korvel::log
