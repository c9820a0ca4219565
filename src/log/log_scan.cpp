// Hand-written scanning over string_view with std::from_chars: a run loads
// some 2500 rows for every one of thousands of targets, so no sscanf per line
// and no copies. White space is the C locale's, which the log never leaves.
#include "log_scan.h"

#include <charconv>
#include <limits>

namespace korvel::log {

namespace {

// Longest counter text line 1 may hold.
constexpr std::size_t kMaxCounterText = 199;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

std::size_t skip_word(std::string_view s, std::size_t pos) {
    while (pos < s.size() && !is_space(s[pos])) ++pos;
    return pos;
}

// One decimal number at `pos`: optional sign, then at least one digit. On
// success `pos` moves past the digits and `value` holds the number, at the
// int64 limit of its sign when it does not fit.
bool scan_number(std::string_view s, std::size_t& pos, int64_t& value) {
    std::size_t p = pos;
    const bool negative = p < s.size() && s[p] == '-';
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) ++p;
    if (p >= s.size() || !is_digit(s[p])) return false;
    // from_chars takes "-" itself (so INT64_MIN reads exactly) but not "+".
    const char* first = s.data() + (negative ? p - 1 : p);
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = negative ? std::numeric_limits<int64_t>::min()
                         : std::numeric_limits<int64_t>::max();
    }
    pos = static_cast<std::size_t>(end - s.data());
    return true;
}

}  // namespace

int scan_row(std::string_view line, int64_t (&v)[kRowNumbers]) {
    std::size_t pos = 0;
    int count = 0;
    while (count < kRowNumbers) {
        pos = skip_space(line, pos);
        if (!scan_number(line, pos, v[count])) break;
        ++count;
    }
    return count;
}

bool is_blank_line(std::string_view line) { return skip_space(line, 0) == line.size(); }

bool scan_sample_line(std::string_view line, RawSample& sample) {
    std::size_t pos = skip_space(line, 0);
    int64_t time = 0;
    if (!scan_number(line, pos, time)) return false;
    if (pos < line.size() && !is_space(line[pos])) return false;  // "12x": not a time

    std::string_view counters[2];
    for (std::string_view& c : counters) {
        const std::size_t start = skip_space(line, pos);
        pos = skip_word(line, start);
        c = line.substr(start, pos - start);
        if (c.empty() || c.size() > kMaxCounterText) return false;
    }
    if (skip_space(line, pos) != line.size()) return false;  // a fourth field

    sample.time = time;
    sample.in.assign(counters[0]);
    sample.out.assign(counters[1]);
    return true;
}

}  // namespace korvel::log
