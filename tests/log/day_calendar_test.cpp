// Calendar days as Unix times in IANA zones and a TZ rule: the days summer
// time shortens and lengthens, a half-hour shift, a midnight that does not
// exist, a date a zone skipped, an offset of 5:45, and the calendar's ends.
// Expected times were worked out with Python's zoneinfo (the TZ rule by
// hand: it is Berlin's rule).
#include "day_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing_calendar.h"

namespace korvel::log {
namespace {

TEST(DayCalendar, DaysInZones) {
    struct Case {
        const char* why;
        const char* zone;
        DaySpan day;
    };
    const Case cases[] = {
        {"summer time begins: 23 hours", "Europe/Berlin", {19813, 1711839600, 1711922400}},
        {"summer time ends: 25 hours", "Europe/Berlin", {20023, 1729980000, 1730070000}},
        {"the day after: 24 hours again", "Europe/Berlin", {20024, 1730070000, 1730156400}},
        {"Berlin's rule as a TZ rule", "CET-1CEST,M3.5.0,M10.5.0/3",
         {19813, 1711839600, 1711922400}},
        {"25 hours west of UTC", "America/New_York", {20030, 1730606400, 1730696400}},
        {"half an hour more: 24.5 hours", "Australia/Lord_Howe", {19820, 1712408400, 1712496600}},
        {"no midnight: the day starts at 01:00", "America/Sao_Paulo",
         {17839, 1541300400, 1541383200}},
        {"5:45 east of UTC", "Asia/Kathmandu", {19782, 1709144100, 1709230500}},
        {"a leap day in UTC", "UTC", {19782, 1709164800, 1709251200}},
        {"an empty TZ is UTC", "", {19782, 1709164800, 1709251200}},
        {"the epoch is still 1969-12-31 west of UTC", "America/New_York", {-1, -68400, 18000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const DaySpan& d = c.day;
        const std::vector<DaySpan> one = {d};
        // Any stretch within the day, from its first second to its end.
        EXPECT_EQ(days_between(d.start, d.end, c.zone), one);
        EXPECT_EQ(days_between(d.end - 3601, d.end - 3600, c.zone), one);
        EXPECT_EQ(days_between(d.end - 1, d.end, c.zone), one);
        if (d.start >= 0) {
            EXPECT_EQ(date_at(d.start, c.zone), d.date);
        }
        EXPECT_EQ(date_at(d.end - 1, c.zone), d.date);
        EXPECT_EQ(date_at(d.end, c.zone), d.date + 1);
        // A second more either way reaches the day before and after.
        const std::vector<DaySpan> three = days_between(d.start - 1, d.end + 1, c.zone);
        ASSERT_EQ(three.size(), d.start > 0 ? 3u : 2u);
        EXPECT_EQ(three[three.size() - 2], d);
        EXPECT_EQ(three.back().start, d.end);
        EXPECT_EQ(three.back().date, d.date + 1);
        if (d.start > 0) {
            EXPECT_EQ(three.front().end, d.start);
            EXPECT_EQ(three.front().date, d.date - 1);
        }
    }
}

// Samoa went from 2011-12-29 to 2011-12-31: no day of the 30th.
TEST(DayCalendar, ADateTheZoneSkipped) {
    const std::vector<DaySpan> days = {{15337, 1325152800, 1325239200},
                                       {15339, 1325239200, 1325325600}};
    EXPECT_EQ(days_between(1325152800, 1325325600, "Pacific/Apia"), days);
}

TEST(DayCalendar, Ends) {
    // Nothing: an empty stretch, or one wholly outside the calendar's times.
    EXPECT_TRUE(days_between(1709164800, 1709164800, "UTC").empty());
    EXPECT_TRUE(days_between(1709164800, 1709164000, "UTC").empty());
    EXPECT_TRUE(days_between(-86400 * 10, 0, "UTC").empty());
    EXPECT_TRUE(days_between(kCalendarLimit, kCalendarLimit + 86400, "UTC").empty());
    // Clipped to them: from the epoch's day, to the day before the limit.
    const std::vector<DaySpan> first = days_between(-86400 * 10, 1, "UTC");
    EXPECT_EQ(first, std::vector<DaySpan>({{0, 0, 86400}}));
    const std::vector<DaySpan> last =
        days_between(kCalendarLimit - 10, kCalendarLimit + 86400, "UTC");
    EXPECT_EQ(last, std::vector<DaySpan>({{2932865, 253399536000, 253399622400}}));
    EXPECT_EQ(date_at(-86400, "UTC"), 0) << "the calendar's first date";
    EXPECT_EQ(date_at(kCalendarLimit + 86400 * 40, "UTC"), 2932865) << "and its last";
    // A year of Berlin's days: 366 of them, one after the other.
    const std::vector<DaySpan> year = days_between(1704063600, 1735686000, "Europe/Berlin");
    ASSERT_EQ(year.size(), 366u);
    for (std::size_t i = 1; i < year.size(); ++i) {
        EXPECT_EQ(year[i].start, year[i - 1].end);
        EXPECT_EQ(year[i].date, year[i - 1].date + 1);
    }
}

TEST(DayCalendar, Labels) {
    struct Case {
        int64_t date;
        const char* label;
    };
    const Case cases[] = {
        {-1, "1969-12-31"}, {0, "1970-01-01"}, {19782, "2024-02-29"}, {2932865, "9999-11-30"}};
    for (const Case& c : cases) EXPECT_EQ(date_label(c.date), c.label) << c.date;
}

}  // namespace
}  // namespace korvel::log
