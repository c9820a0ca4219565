// Labels are bounded texts: each type has a byte limit (terminator included)
// and a text that does not fit it gives no label rather than a cut one. The
// week format takes one conversion letter from the user, so it is checked
// against the letters strftime defines before it is used.
#include "graph/labels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace korvel::graph {

namespace {

// Byte limits of the label texts, terminator included.
constexpr std::size_t kHourLimit = 4;     // "0" .. "22"
constexpr std::size_t kWeekdayLimit = 4;  // "%a"
constexpr std::size_t kWeekLimit = 8;     // "Week " and a short number
constexpr std::size_t kMonthLimit = 4;    // "%b"

// Minutes into the hour (day graph) or the half day (week graph) that still
// count as the hour's or day's first column.
constexpr int kDayMarkMinutes = 4;
constexpr int kWeekMarkMinutes = 29;
constexpr int kMonday = 1;
constexpr int kThursday = 4;
constexpr int kLabelDayOfMonth = 15;

// Conversion letters strftime defines; any other letter (or none) has no
// defined output, so it makes no label. E and O are modifiers, not letters.
constexpr const char* kStrftimeLetters = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";

bool is_strftime_letter(char c) {
    return c != '\0' && std::strchr(kStrftimeLetters, c) != nullptr;
}

// strftime into a buffer of `limit` bytes; "" when the text does not fit
// (strftime then returns 0 and the buffer's contents are indeterminate).
std::string format_time(const std::tm& tm, const char* format, std::size_t limit) {
    std::array<char, 64> buf{};
    const std::size_t n = std::strftime(buf.data(), std::min(limit, buf.size()), format, &tm);
    if (n == 0) return std::string();
    return std::string(buf.data(), n);
}

std::string hour_label(int hour) {
    std::array<char, kHourLimit> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%i", hour);
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string week_label(const std::tm& tm, char week_letter) {
    if (!is_strftime_letter(week_letter)) return std::string();
    const char format[] = {'W', 'e', 'e', 'k', ' ', '%', week_letter, '\0'};
    return format_time(tm, format, kWeekLimit);
}

ColumnMark day(const std::tm& tm) {
    ColumnMark m;
    if (tm.tm_min > kDayMarkMinutes) return m;
    m.mark = tm.tm_hour == 0 ? kMarkMinor | kMarkMajor : kMarkMinor;
    if (tm.tm_hour % 2 == 0) m.label = hour_label(tm.tm_hour);
    return m;
}

ColumnMark week(const std::tm& tm) {
    ColumnMark m;
    if (tm.tm_min > kWeekMarkMinutes) return m;
    if (tm.tm_hour == 0) m.mark = tm.tm_wday == kMonday ? kMarkMinor | kMarkMajor : kMarkMinor;
    if (tm.tm_hour == 12) m.label = format_time(tm, "%a", kWeekdayLimit);
    return m;
}

ColumnMark month(const std::tm& tm, char week_letter) {
    ColumnMark m;
    if (tm.tm_hour <= 1) {
        if (tm.tm_wday == kMonday) m.mark |= kMarkMinor;
        if (tm.tm_mday == 1) m.mark |= kMarkMajor;
    }
    if ((tm.tm_hour == 11 || tm.tm_hour == 12) && tm.tm_wday == kThursday) {
        m.label = week_label(tm, week_letter);
    }
    return m;
}

ColumnMark year(const std::tm& tm) {
    ColumnMark m;
    if (tm.tm_mday == 1) m.mark |= kMarkMinor;
    if (tm.tm_yday == 0) m.mark |= kMarkMajor;
    if (tm.tm_mday == kLabelDayOfMonth) m.label = format_time(tm, "%b", kMonthLimit);
    return m;
}

}  // namespace

ColumnMark column_mark(const std::tm& tm, GraphType type, char week_letter) {
    switch (type) {
        case GraphType::kDay: return day(tm);
        case GraphType::kWeek: return week(tm);
        case GraphType::kMonth: return month(tm, week_letter);
        case GraphType::kYear: break;
    }
    return year(tm);
}

}  // namespace korvel::graph
