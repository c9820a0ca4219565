// Grid marks and labels of single columns at chosen dates, one table per
// graph type. Weekdays of the dates: 2024-01-01 is a Monday, 2024-01-04 a
// Thursday, 2020-01-02 a Thursday in %W week 00 but ISO (%V) week 01.
#include "graph/labels.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace korvel::graph {
namespace {

constexpr int64_t kMinor = kMarkMinor;
constexpr int64_t kMajor = kMarkMajor;
constexpr int64_t kBoth = kMarkMinor | kMarkMajor;
constexpr GraphType kDay = GraphType::kDay;
constexpr GraphType kWeek = GraphType::kWeek;
constexpr GraphType kMonth = GraphType::kMonth;
constexpr GraphType kYear = GraphType::kYear;

// A broken-down time with weekday and day of the year filled in.
std::tm date(int year, int mon, int mday, int hour, int min) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = min;
    const time_t t = timegm(&tm);  // normalises and sets tm_wday, tm_yday
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

struct Case {
    const char* why;
    std::tm tm;
    GraphType type;
    char week_letter;
    int64_t mark;
    const char* label;
};

const Case kCases[] = {
    // Day graph: a mark in the first five minutes of each hour, major at
    // midnight; the even hours get their number.
    {"day, midnight: major mark, label 0", date(2024, 1, 1, 0, 0), kDay, 'W', kBoth, "0"},
    {"day, 00:04 still counts as the hour", date(2024, 1, 1, 0, 4), kDay, 'W', kBoth, "0"},
    {"day, 00:05 is past it: nothing", date(2024, 1, 1, 0, 5), kDay, 'W', 0, ""},
    {"day, 13:00: odd hour, mark only", date(2024, 1, 1, 13, 0), kDay, 'W', kMinor, ""},
    {"day, 14:00: label 14", date(2024, 1, 1, 14, 0), kDay, 'W', kMinor, "14"},
    {"day, 22:03: label 22", date(2024, 1, 1, 22, 3), kDay, 'W', kMinor, "22"},
    // Week graph: a mark at each midnight (first half hour), major on
    // Mondays; the weekday name at noon.
    {"week, Monday midnight: major", date(2024, 1, 1, 0, 0), kWeek, 'W', kBoth, ""},
    {"week, Tuesday 00:29: ordinary", date(2024, 1, 2, 0, 29), kWeek, 'W', kMinor, ""},
    {"week, Tuesday 00:30: nothing", date(2024, 1, 2, 0, 30), kWeek, 'W', 0, ""},
    {"week, Monday noon: Mon", date(2024, 1, 1, 12, 0), kWeek, 'W', 0, "Mon"},
    {"week, Wednesday 12:29: Wed", date(2024, 1, 3, 12, 29), kWeek, 'W', 0, "Wed"},
    {"week, Wednesday 12:30: nothing", date(2024, 1, 3, 12, 30), kWeek, 'W', 0, ""},
    // Month graph: in the first two hours, Monday a mark, the 1st a major
    // mark (both on 2024-01-01); the week number on Thursdays 11:00-12:59.
    {"month, Monday 1 January: both", date(2024, 1, 1, 0, 0), kMonth, 'W', kBoth, ""},
    {"month, Monday 01:59: ordinary", date(2024, 1, 8, 1, 59), kMonth, 'W', kMinor, ""},
    {"month, Monday 02:00: nothing", date(2024, 1, 8, 2, 0), kMonth, 'W', 0, ""},
    {"month, Thursday 1 February: major only", date(2024, 2, 1, 0, 30), kMonth, 'W', kMajor, ""},
    {"month, Thursday 11:00, W", date(2024, 1, 4, 11, 0), kMonth, 'W', 0, "Week 01"},
    {"month, %W of 2020-01-02 counts from the first Monday", date(2020, 1, 2, 12, 0),
     kMonth, 'W', 0, "Week 00"},
    {"month, the same day is ISO week 01", date(2020, 1, 2, 12, 0), kMonth, 'V', 0,
     "Week 01"},
    {"month, Thursday 13:00: no label", date(2024, 1, 4, 13, 0), kMonth, 'W', 0, ""},
    {"month, Friday noon: no label", date(2024, 1, 5, 12, 0), kMonth, 'W', 0, ""},
    {"month, %G gives 'Week 2020', 9 bytes over the limit of 8: no label",
     date(2020, 1, 2, 12, 0), kMonth, 'G', 0, ""},
    {"month, empty week letter: no label, no read past the format", date(2024, 1, 4, 11, 0),
     kMonth, '\0', 0, ""},
    {"month, a letter strftime does not define: no label", date(2024, 1, 4, 11, 0),
     kMonth, 'Q', 0, ""},
    {"month, a modifier without its letter: no label", date(2024, 1, 4, 11, 0), kMonth,
     'E', 0, ""},
    {"month, %% is a defined conversion", date(2024, 1, 4, 11, 0), kMonth, '%', 0,
     "Week %"},
    // Year graph: a mark on the 1st, major on 1 January; the month name on
    // the 15th, whatever the hour.
    {"year, 1 January: both", date(2024, 1, 1, 0, 0), kYear, 'W', kBoth, ""},
    {"year, 1 February: ordinary", date(2024, 2, 1, 0, 0), kYear, 'W', kMinor, ""},
    {"year, 2 January: nothing", date(2024, 1, 2, 0, 0), kYear, 'W', 0, ""},
    {"year, 15 January: Jan", date(2024, 1, 15, 0, 0), kYear, 'W', 0, "Jan"},
    {"year, 15 March 23:00: Mar", date(2024, 3, 15, 23, 0), kYear, 'W', 0, "Mar"},
};

TEST(ColumnMark, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const ColumnMark m = column_mark(c.tm, c.type, c.week_letter);
        EXPECT_EQ(m.mark, c.mark);
        EXPECT_EQ(m.label, c.label);
    }
}

// Every even hour of a day graph labels itself without leading zeros.
TEST(ColumnMark, DayLabelsAreTheEvenHours) {
    std::string all;
    for (int hour = 0; hour < 24; ++hour) {
        all += column_mark(date(2024, 1, 1, hour, 0), kDay, 'W').label + " ";
    }
    EXPECT_EQ(all, "0  2  4  6  8  10  12  14  16  18  20  22  ");
}

}  // namespace
}  // namespace korvel::graph
