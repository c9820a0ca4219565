// Calendar months as Unix times in IANA zones and TZ rules: summer time,
// offsets of half and quarter hours, a midnight that does not exist, an
// offset off the five-minute grid. Expected times were worked out with
// Python's zoneinfo for the IANA zones and by hand for the TZ rules.
#include "billing_calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace korvel::log {
namespace {

constexpr int64_t month_number(int64_t year, int64_t month) { return year * 12 + month - 1; }

TEST(BillingCalendar, MonthsInZones) {
    struct Case {
        const char* zone;
        int64_t month;
        int64_t start;
        int64_t end;
        int64_t intervals;  // (end - start) / 300
    };
    const Case cases[] = {
        // 31 days and the hour summer time gives back: 8928 + 12.
        {"Europe/Berlin", month_number(2024, 10), 1727733600, 1730415600, 8940},
        {"CET-1CEST,M3.5.0,M10.5.0/3", month_number(2024, 10), 1727733600, 1730415600, 8940},
        // 31 days less the hour it takes.
        {"Europe/Berlin", month_number(2024, 3), 1709247600, 1711922400, 8916},
        {"CET-1CEST,M3.5.0,M10.5.0/3", month_number(2024, 3), 1709247600, 1711922400, 8916},
        // Two hours of summer time: the longest month there is.
        {"Antarctica/Troll", month_number(2024, 10), 1727733600, 1730419200, 8952},
        {"Antarctica/Troll", month_number(2024, 3), 1709251200, 1711922400, 8904},
        // Starts in summer time (UTC-4), ends in winter time (UTC-5).
        {"America/New_York", month_number(2024, 11), 1730433600, 1733029200, 8652},
        {"EST5EDT,M3.2.0,M11.1.0", month_number(2024, 11), 1730433600, 1733029200, 8652},
        {"America/St_Johns", month_number(2024, 11), 1730428200, 1733023800, 8652},  // -3:30
        {"Asia/Kathmandu", month_number(2024, 2), 1706724900, 1709230500, 8352},    // +5:45
        {"Australia/Lord_Howe", month_number(2024, 4), 1711890000, 1714483800, 8646},  // half-hour shift
        {"UTC", month_number(2024, 2), 1706745600, 1709251200, 8352},
        {"", month_number(2024, 2), 1706745600, 1709251200, 8352},  // an empty TZ is UTC
        // Summer time from April 1 00:00, which never shows: April starts at
        // the change, 03:00 UTC; October ends after Oct 31 23:00 repeats.
        {"XST3XDT,J91/0,J305/0", month_number(2024, 4), 1711940400, 1714528800, 8628},
        {"XST3XDT,J91/0,J305/0", month_number(2024, 10), 1727748000, 1730430000, 8940},
        // 17.5 minutes east of UTC: month starts off the grid.
        {"<+001730>-0:17:30", month_number(2024, 2), 1706744550, 1709250150, 8352},
        // The epoch is still December 1969 west of UTC.
        {"America/New_York", month_number(1969, 12), -2660400, 18000, 8928},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + month_label(c.month));
        const MonthSpan span{c.month, c.start, c.end};
        EXPECT_EQ(month_numbered(c.month, c.zone), span);
        EXPECT_EQ(month_holding(c.start, c.zone), span);
        EXPECT_EQ(month_holding(c.end - 1, c.zone), span);
        EXPECT_EQ(month_holding(c.start - 1, c.zone).end, c.start);
        EXPECT_EQ(month_after(month_holding(c.start - 1, c.zone), c.zone), span);
        EXPECT_EQ((c.end - c.start) / 300, c.intervals);
    }
}

// The run's own zone is back after each call, set or unset, and localtime
// sees it again.
TEST(BillingCalendar, RunZoneRestored) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    const bool had = saved != nullptr;

    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    month_holding(1727733600, "America/New_York");
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
    const time_t t = 1727733600;
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_gmtoff, 9 * 3600);

    unsetenv("TZ");
    tzset();
    month_numbered(month_number(2024, 1), "Asia/Tokyo");
    EXPECT_EQ(std::getenv("TZ"), nullptr);

    if (had) setenv("TZ", before.c_str(), 1);
    tzset();
}

// A zone the C library would silently take as UTC is not known; files are
// looked up where the library looks, and rules checked by POSIX's grammar.
TEST(BillingCalendar, KnownZones) {
    struct Case {
        const char* zone;
        bool known;
    };
    const Case cases[] = {
        {"Europe/Berlin", true},
        {":Europe/Berlin", true},
        {"/usr/share/zoneinfo/Asia/Tokyo", true},
        {"", true},     // the library's UTC by its own rule
        {"UTC", true},  // this tool's name for a machine without a zone
        {"Europe/Berln", false},  // misspelt: the library would reckon in UTC
        {"Europe", false},        // a directory of the database
        {"zone1970.tab", false},  // a file of the database that is no zone
        {"/etc/passwd", false},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"EST5EDT,M3.2.0,M11.1.0", true},
        {"XST3XDT,J91/0,J305/0", true},
        {"<+001730>-0:17:30", true},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},  // change times before midnight
        {"JST-9", true},
        {"NZST-12NZDT-13,M9.5.0,M4.1.0/3", true},  // dst with its own offset
        {"AAA3BBB", true},                           // dst by the library's default rules
        {"AB3", false},                              // a name of two letters
        {"XYZ", false},  // no offset: not a rule, and no file of that name
        {"CET-25", false},
        {"CET-1:60", false},
        {"CET-1CEST,M13.5.0,M10.5.0", false},
        {"CET-1CEST,M3.6.0,M10.5.0", false},
        {"CET-1CEST,M3.5.7,M10.5.0", false},
        {"CET-1CEST,J0,J300", false},
        {"CET-1CEST,M3.5.0", false},
        {"CET-1CEST,M3.5.0,M10.5.0/168", false},
        {"CET-1CEST,M3.5.0,M10.5.0,", false},
        {"<+03-3", false},  // an unclosed quoted name
    };
    const char* saved = std::getenv("TZDIR");
    ASSERT_EQ(saved, nullptr) << "the cases assume the library's own database";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(is_known_zone(c.zone), c.known);
    }
    // TZDIR moves the database, as it moves the library's.
    setenv("TZDIR", "/usr/share/zoneinfo/Europe", 1);
    EXPECT_TRUE(is_known_zone("Berlin"));
    EXPECT_FALSE(is_known_zone("Europe/Berlin"));
    unsetenv("TZDIR");
}

TEST(BillingCalendar, Labels) {
    struct Case {
        const char* text;
        std::optional<int64_t> month;
    };
    const Case cases[] = {
        {"2024-10", month_number(2024, 10)},
        {"1969-12", kFirstMonth},
        {"9999-12", kLastMonth},
        {"1969-11", std::nullopt},  // before any store
        {"2024-13", std::nullopt},
        {"2024-00", std::nullopt},
        {"2024-1", std::nullopt},
        {"2024/10", std::nullopt},
        {"+024-10", std::nullopt},
        {"2024-10 ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_month_label(c.text), c.month);
        if (c.month) {
            EXPECT_EQ(month_label(*c.month), c.text);
        }
    }
}

}  // namespace
}  // namespace korvel::log
