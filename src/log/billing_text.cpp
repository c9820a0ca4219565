// The parser checks what the counting relies on (the grid, the month that
// holds the newest counted interval, every interval counted or missed, the
// kept values sorted and as many as counted, totals that are traffic), so a
// store it accepts can be counted on, and anything else is reported by its
// first line.
#include "log/billing_text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "billing_calendar.h"
#include "log/billing_percentile.h"
#include "number_text.h"

namespace korvel::log {

namespace {

constexpr std::string_view kVersionLine = "korvel-bill 1";
constexpr std::string_view kNone = "-";
constexpr int64_t kDay = 86400;
// A month's length in any zone a TZ rule can describe: 28 days less, and 31
// days more, than a shift of 25 hours each way.
constexpr int64_t kShortestMonth = 25 * kDay;
constexpr int64_t kLongestMonth = 34 * kDay;

void append_figure(std::string& text, const std::optional<int64_t>& v) {
    text.push_back(' ');
    if (v) {
        append_int(text, *v);
    } else {
        text.append(kNone);
    }
}

// Written in place into room made once: the four lines hold most of a
// store's text, rewritten at every update.
void append_values(std::string& text, std::string_view name, const std::vector<int64_t>& values) {
    const std::size_t at = text.size();
    text.resize(at + name.size() + values.size() * (kInt64Chars + 1) + 1);
    char* p = std::copy(name.begin(), name.end(), text.data() + at);
    for (const int64_t v : values) {
        *p++ = ' ';
        p = write_int(p, v);
    }
    *p++ = '\n';
    text.resize(static_cast<std::size_t>(p - text.data()));
}

// The text line by line, each with its number; a last line without its
// line feed is no line.
struct Lines {
    std::string_view rest;
    int64_t number = 0;

    std::optional<std::string_view> next() {
        ++number;
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return line;
    }
};

std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> words;
    for (;;) {
        const std::size_t blank = line.find(' ');
        words.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) return words;
        line.remove_prefix(blank + 1);
    }
}

// Reads a decimal integer at `p`, optionally after "-", within int64 (what
// from_chars reads), and returns where its digits end, or null. A store
// holds some 1,800 of them, read at every update.
const char* read_int(const char* p, const char* end, int64_t& v) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    constexpr uint64_t kTenth = (uint64_t{1} << 63) / 10;  // of either limit
    const uint64_t last_digit = negative ? 8 : 7;           // of its limit
    uint64_t u = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (u >= kTenth && (u > kTenth || digit > last_digit)) return nullptr;
        u = u * 10 + digit;
    }
    if (p == digits) return nullptr;
    v = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return p;
}

std::optional<int64_t> parse_int(std::string_view word) {
    int64_t v = 0;
    const char* end = word.data() + word.size();
    if (read_int(word.data(), end, v) != end) return std::nullopt;
    return v;
}

std::optional<std::optional<int64_t>> parse_figure(std::string_view word) {
    if (word == kNone) return std::optional<int64_t>();
    if (const std::optional<int64_t> v = parse_int(word)) return std::optional<int64_t>(v);
    return std::nullopt;
}

bool on_grid(int64_t t) { return t % kBillingStep == 0; }

// A month's totals: never below 0, and 0 while nothing is counted.
bool totals_fit(int64_t intervals, int64_t in_total, int64_t out_total) {
    if (in_total < 0 || out_total < 0) return false;
    return intervals > 0 || (in_total == 0 && out_total == 0);
}

// `name N`, N on the grid within the calendar.
std::optional<int64_t> parse_time_line(std::optional<std::string_view> line, std::string_view name) {
    if (!line) return std::nullopt;
    const std::vector<std::string_view> words = split_blanks(*line);
    if (words.size() != 2 || words[0] != name) return std::nullopt;
    const std::optional<int64_t> t = parse_int(words[1]);
    if (!t || !on_grid(*t) || *t < kCalendarFirst || *t > kCalendarLimit) return std::nullopt;
    return t;
}

std::optional<MonthFigures> parse_closed(const std::vector<std::string_view>& words) {
    if (words.size() != 13) return std::nullopt;
    const std::optional<int64_t> month = parse_month_label(words[1]);
    std::optional<int64_t> counts[3];
    for (std::size_t i = 0; i < 3; ++i) counts[i] = parse_int(words[2 + i]);
    std::optional<std::optional<int64_t>> figures[6];
    for (std::size_t i = 0; i < 6; ++i) figures[i] = parse_figure(words[5 + i]);
    const std::optional<int64_t> in_total = parse_int(words[11]);
    const std::optional<int64_t> out_total = parse_int(words[12]);
    if (!month || !counts[0] || !counts[1] || !counts[2] || !in_total || !out_total) return std::nullopt;
    MonthFigures f;
    f.month = *month;
    f.intervals = *counts[0];
    f.expected = *counts[1];
    f.missed = *counts[2];
    if (f.intervals < 0 || f.missed < 0 || f.intervals > f.expected || f.missed > f.expected - f.intervals) {
        return std::nullopt;
    }
    std::optional<int64_t>* fields[6] = {&f.in_p95, &f.out_p95, &f.larger_p95,
                                         &f.sum_p95, &f.in_max, &f.out_max};
    for (std::size_t i = 0; i < 6; ++i) {
        // A figure is there exactly when something was counted.
        if (!figures[i] || figures[i]->has_value() != (f.intervals > 0)) return std::nullopt;
        *fields[i] = *figures[i];
    }
    f.in_total = *in_total;
    f.out_total = *out_total;
    if (!totals_fit(f.intervals, f.in_total, f.out_total)) return std::nullopt;
    return f;
}

// The month line, checked against the store's start and newest counted.
bool parse_month(const std::vector<std::string_view>& words, BillStore& store) {
    if (words.size() != 8 || words[0] != "month") return false;
    const std::optional<int64_t> month = parse_month_label(words[1]);
    std::optional<int64_t> v[6];
    for (std::size_t i = 0; i < 6; ++i) v[i] = parse_int(words[2 + i]);
    if (!month || !v[0] || !v[1] || !v[2] || !v[3] || !v[4] || !v[5]) return false;
    OpenMonth& m = store.current;
    m.month = *month;
    m.start = *v[0];
    m.end = *v[1];
    m.intervals = *v[2];
    m.missed = *v[3];
    m.in_total = *v[4];
    m.out_total = *v[5];
    if (!store.closed.empty() && m.month <= store.closed.back().month) return false;
    if (m.start > store.counted_to || store.counted_to >= m.end) return false;
    if (m.end - m.start < kShortestMonth || m.end - m.start > kLongestMonth) return false;
    // The month the line names, not another of the same length.
    if (!could_start_month(m.start, m.month) || !could_start_month(m.end, m.month + 1)) return false;
    if (!totals_fit(m.intervals, m.in_total, m.out_total)) return false;
    // Every interval of the month up to the newest counted is counted or missed.
    const int64_t seen = grid_intervals(std::max(store.first, m.start), store.counted_to);
    return m.intervals >= 0 && m.missed >= 0 && m.intervals <= seen && m.missed == seen - m.intervals;
}

// `name v1 v2 ...`: `count` values, largest first, each after one blank.
bool parse_values(std::optional<std::string_view> line, std::string_view name, std::size_t count,
                  std::vector<int64_t>& values) {
    if (!line || !line->starts_with(name)) return false;
    const char* p = line->data() + name.size();
    const char* const end = line->data() + line->size();
    values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (p == end || *p != ' ') return false;
        p = read_int(p + 1, end, values[i]);
        if (p == nullptr || (i > 0 && values[i] > values[i - 1])) return false;
    }
    return p == end;
}

BillParse damaged(int64_t line) {
    BillParse p;
    p.damaged_line = line;
    return p;
}

}  // namespace

std::string bill_text(const BillStore& store) {
    std::string text(kVersionLine);
    text.append("\nzone ").append(store.zone);
    text.append("\nstart ");
    append_int(text, store.first);
    text.append("\ncounted ");
    append_int(text, store.counted_to);
    text.push_back('\n');
    for (const MonthFigures& f : store.closed) {
        text.append("closed ").append(month_label(f.month));
        for (const int64_t v : {f.intervals, f.expected, f.missed}) {
            text.push_back(' ');
            append_int(text, v);
        }
        for (const std::optional<int64_t>& v :
             {f.in_p95, f.out_p95, f.larger_p95, f.sum_p95, f.in_max, f.out_max}) {
            append_figure(text, v);
        }
        for (const int64_t v : {f.in_total, f.out_total}) {
            text.push_back(' ');
            append_int(text, v);
        }
        text.push_back('\n');
    }
    const OpenMonth& m = store.current;
    text.append("month ").append(month_label(m.month));
    for (const int64_t v : {m.start, m.end, m.intervals, m.missed, m.in_total, m.out_total}) {
        text.push_back(' ');
        append_int(text, v);
    }
    text.push_back('\n');
    append_values(text, "in", m.in);
    append_values(text, "out", m.out);
    append_values(text, "max", m.larger);
    append_values(text, "sum", m.sum);
    return text;
}

BillParse parse_bill(std::string_view text) {
    BillParse p;
    BillStore& store = p.store;
    Lines lines{text};

    if (lines.next() != kVersionLine) return damaged(lines.number);

    const std::optional<std::string_view> zone = lines.next();
    if (!zone || !zone->starts_with("zone ") || !is_keepable_zone(zone->substr(5))) {
        return damaged(lines.number);
    }
    store.zone = zone->substr(5);

    const std::optional<int64_t> first = parse_time_line(lines.next(), "start");
    if (!first || *first == kCalendarLimit) return damaged(lines.number);
    store.first = *first;

    const std::optional<int64_t> counted = parse_time_line(lines.next(), "counted");
    if (!counted || *counted < store.first) return damaged(lines.number);
    store.counted_to = *counted;

    std::optional<std::string_view> line = lines.next();
    while (line && line->starts_with("closed ")) {
        const std::optional<MonthFigures> f = parse_closed(split_blanks(*line));
        if (!f || store.closed.size() == kClosedMonthsKept ||
            (!store.closed.empty() && f->month <= store.closed.back().month)) {
            return damaged(lines.number);
        }
        store.closed.push_back(*f);
        line = lines.next();
    }
    if (!line || !parse_month(split_blanks(*line), store)) return damaged(lines.number);

    OpenMonth& m = store.current;
    const std::size_t kept = std::min(static_cast<std::size_t>(m.intervals),
                                      kept_values_for(grid_intervals(m.start, m.end)));
    for (auto [name, values] : {std::pair<std::string_view, std::vector<int64_t>*>{"in", &m.in},
                                {"out", &m.out}, {"max", &m.larger}, {"sum", &m.sum}}) {
        if (!parse_values(lines.next(), name, kept, *values)) return damaged(lines.number);
    }
    if (!lines.rest.empty()) return damaged(lines.number + 1);
    return p;
}

}  // namespace korvel::log
