// A month's first second is found by bisection on "the local month has
// reached it", which needs nothing but localtime_r: a midnight that summer
// time skips or repeats, or an offset off the five-minute grid, need no rule
// of their own.
//
// localtime_r converts only in the process's zone, which the C library
// takes from TZ when tzset() is called; POSIX has no other way to convert in
// a named zone or by a TZ rule. A run is one thread, so each call sets TZ to
// the store's zone, converts, and puts the run's own TZ (or its absence)
// back before it returns, so the graph's labels and everything else still
// see the run's zone. Months change rarely: an update calls this only when
// one ends.
#include "billing_calendar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/sys.h"
#include "base/unique_fd.h"
#include "number_text.h"
#include "zone_in_effect.h"

namespace korvel::log {

namespace {

static_assert(sizeof(time_t) >= 8, "times past 2038 need a 64-bit time_t");

constexpr int64_t kDay = 86400;
// Further than any zone's offset from UTC (a TZ rule allows 25 hours) and
// less than half the shortest month.
constexpr int64_t kSearchReach = 3 * kDay;

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The local month number at `t`, in the zone in effect.
int64_t local_month(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) return 0;  // not within the calendar's times
    return (static_cast<int64_t>(tm.tm_year) + 1900) * 12 + tm.tm_mon;
}

// Midnight UTC of the first day of month number `month`.
int64_t utc_month_start(int64_t month) {
    using namespace std::chrono;
    const int64_t year = floor_div(month, 12);
    const auto m = static_cast<unsigned>(month - year * 12 + 1);
    const sys_days day{year_month_day{std::chrono::year{static_cast<int>(year)}, std::chrono::month{m},
                                      std::chrono::day{1}}};
    return static_cast<int64_t>(day.time_since_epoch().count()) * kDay;
}

// The first second whose local month is `month` or later, in the zone in
// effect: near midnight UTC of that day, within any zone's offset.
int64_t first_second_of(int64_t month) {
    const int64_t guess = utc_month_start(month);
    int64_t before = guess - kSearchReach;  // local month earlier
    int64_t at = guess + kSearchReach;      // local month reached
    if (local_month(before) >= month) return before;  // no zone does this
    if (local_month(at) < month) return at;
    while (at - before > 1) {
        const int64_t mid = before + (at - before) / 2;
        if (local_month(mid) >= month) {
            at = mid;
        } else {
            before = mid;
        }
    }
    return at;
}

MonthSpan span_in_effect(int64_t month) {
    return MonthSpan{month, first_second_of(month), first_second_of(month + 1)};
}

// Where the C library looks for a zone named relative to the database.
constexpr const char* kZoneDatabase = "/usr/share/zoneinfo";
// The first bytes of every zone file (RFC 8536).
constexpr std::string_view kZoneFileMagic = "TZif";

bool is_zone_file(const std::string& path) {
    const base::UniqueFd fd(base::sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0) return false;
    struct stat st {};
    char magic[4];
    return base::sys::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) &&
           base::sys::read(fd.fd, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
           std::string_view(magic, sizeof magic) == kZoneFileMagic;
}

bool names_zone_file(std::string_view name) {
    if (name.empty()) return false;
    if (name.starts_with('/')) return is_zone_file(std::string(name));
    const char* tzdir = std::getenv("TZDIR");
    const std::string database = tzdir != nullptr && *tzdir != '\0' ? tzdir : kZoneDatabase;
    return is_zone_file(database + "/" + std::string(name));
}

bool is_posix_rule(std::string_view rule);

}  // namespace

MonthSpan month_holding(int64_t t, const std::string& zone) {
    const ZoneInEffect in_effect(zone);
    MonthSpan span = span_in_effect(local_month(t));
    // Where the local month steps back (a repeated hour across midnight),
    // the spans still tile the time line: take the one that holds t.
    while (t >= span.end) span = MonthSpan{span.month + 1, span.end, first_second_of(span.month + 2)};
    while (t < span.start) span = MonthSpan{span.month - 1, first_second_of(span.month - 1), span.start};
    return span;
}

MonthSpan month_numbered(int64_t month, const std::string& zone) {
    const ZoneInEffect in_effect(zone);
    return span_in_effect(month);
}

MonthSpan month_after(const MonthSpan& span, const std::string& zone) {
    const ZoneInEffect in_effect(zone);
    return MonthSpan{span.month + 1, span.end, first_second_of(span.month + 2)};
}

bool could_start_month(int64_t t, int64_t month) {
    const int64_t midnight = utc_month_start(month);
    return t > midnight - kSearchReach && t < midnight + kSearchReach;
}

bool is_keepable_zone(std::string_view zone) {
    if (zone.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return false;
    std::string_view name = zone;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.starts_with('/') && !name.starts_with("/usr/share/zoneinfo/") &&
        name != "/etc/localtime") {
        return false;
    }
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(at, slash - at) == "..") return false;
        at = slash + 1;
    }
    return true;
}

bool is_known_zone(std::string_view zone) {
    std::string_view name = zone;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.empty() || name == "UTC") return true;
    return names_zone_file(name) || is_posix_rule(name);
}

std::string month_label(int64_t month) {
    const int64_t year = floor_div(month, 12);
    const int64_t m = month - year * 12 + 1;
    std::string text;
    append_int(text, year);
    text.push_back('-');
    if (m < 10) text.push_back('0');
    append_int(text, m);
    return text;
}

std::optional<int64_t> parse_month_label(std::string_view text) {
    if (text.size() != 7 || text[4] != '-') return std::nullopt;
    int64_t year = 0;
    int64_t m = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        if (i == 4) continue;
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        int64_t& field = i < 4 ? year : m;
        field = field * 10 + (text[i] - '0');
    }
    if (m < 1 || m > 12) return std::nullopt;
    const int64_t month = year * 12 + m - 1;
    if (month < kFirstMonth || month > kLastMonth) return std::nullopt;
    return month;
}

namespace {

// A POSIX TZ rule, std offset [dst [offset] [,start[/time],end[/time]]], read
// from the front.
struct RuleText {
    std::string_view rest;

    bool take(char c) {
        if (rest.empty() || rest.front() != c) return false;
        rest.remove_prefix(1);
        return true;
    }
    // Up to `most` digits, at least one, as a number no larger than `max`.
    bool number(int most, int64_t max, int64_t& v) {
        int digits = 0;
        v = 0;
        while (digits < most && !rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            v = v * 10 + (rest.front() - '0');
            rest.remove_prefix(1);
            ++digits;
        }
        return digits > 0 && v <= max;
    }
    // Three or more letters, or "<" three or more letters, digits, "+" or
    // "-" ">".
    bool zone_name() {
        const bool quoted = take('<');
        std::size_t n = 0;
        const auto fits = [quoted](char c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            return letter || (quoted && ((c >= '0' && c <= '9') || c == '+' || c == '-'));
        };
        while (n < rest.size() && fits(rest[n])) ++n;
        rest.remove_prefix(n);
        return n >= 3 && (!quoted || take('>'));
    }
    // [+|-]hh[:mm[:ss]], hours up to `max_hours`.
    bool clock_time(int64_t max_hours) {
        if (!take('+')) take('-');
        int64_t v = 0;
        if (!number(3, max_hours, v)) return false;
        for (int part = 0; part < 2 && take(':'); ++part) {
            if (!number(2, 59, v)) return false;
        }
        return true;
    }
    // Jn (1 to 365), n (0 to 365) or Mm.w.d, then an optional /time.
    bool change() {
        int64_t v = 0;
        if (take('M')) {
            if (!number(2, 12, v) || v < 1 || !take('.') || !number(1, 5, v) || v < 1 ||
                !take('.') || !number(1, 6, v)) {
                return false;
            }
        } else if (take('J')) {
            if (!number(3, 365, v) || v < 1) return false;
        } else if (!number(3, 365, v)) {
            return false;
        }
        // The time of the change may lie from -167 to 167 hours.
        return !take('/') || clock_time(167);
    }
};

// Offsets of a zone's own time reach 24 hours.
constexpr int64_t kMostOffsetHours = 24;

bool is_posix_rule(std::string_view rule) {
    RuleText r{rule};
    if (!r.zone_name() || !r.clock_time(kMostOffsetHours)) return false;
    if (r.rest.empty()) return true;
    if (!r.zone_name()) return false;
    if (!r.rest.empty() && r.rest.front() != ',' && !r.clock_time(kMostOffsetHours)) return false;
    if (r.rest.empty()) return true;
    return r.take(',') && r.change() && r.take(',') && r.change() && r.rest.empty();
}

}  // namespace

}  // namespace korvel::log
