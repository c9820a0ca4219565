// Hand-written scanning over string_view: a run loads some 2500 rows for
// every one of thousands of targets, so no sscanf per line and no copies.
// Rows as the writer writes them are read eight digits at a time; any other
// line digit by digit, with from_chars only for numbers too long to be sure
// to fit. White space is the C locale's, which the log never leaves.
#include "log_scan.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace korvel::log {

namespace {

// The C locale's white space: blank, and tab to carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

std::size_t skip_word(std::string_view s, std::size_t pos) {
    while (pos < s.size() && !is_space(s[pos])) ++pos;
    return pos;
}

// Digits that always fit an int64 whatever they are.
constexpr std::ptrdiff_t kSafeDigits = 18;

// A number of more than kSafeDigits digits from `first` (its sign, or its
// first digit when it has no '-'), at the int64 limit of its sign when it
// does not fit. Rare, so kept out of the way of the common case.
const char* scan_long_number(const char* first, const char* end, bool negative, int64_t& value) {
    // from_chars takes "-" itself (so INT64_MIN reads exactly) but not "+".
    const auto [stop, ec] = std::from_chars(first, end, value);
    if (ec == std::errc::result_out_of_range) {
        value = negative ? std::numeric_limits<int64_t>::min()
                         : std::numeric_limits<int64_t>::max();
    }
    return stop;
}

// One decimal number at `p`: optional sign, then at least one digit. Returns
// the end of its digits, `value` holding the number; null when there is no
// number at `p`. Digits are summed in place: loading a log is mostly this.
inline const char* scan_number(const char* p, const char* end, int64_t& value) {
    const char* const sign = p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* const digits = p;
    uint64_t magnitude = 0;  // wraps past kSafeDigits, when it is not used
    while (p < end && is_digit(*p)) magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == digits) return nullptr;
    if (p - digits > kSafeDigits) return scan_long_number(negative ? sign : digits, end, negative, value);
    const auto v = static_cast<int64_t>(magnitude);
    value = negative ? -v : v;
    return p;
}

bool scan_number(std::string_view s, std::size_t& pos, int64_t& value) {
    const char* stop = scan_number(s.data() + pos, s.data() + s.size(), value);
    if (stop == nullptr) return false;
    pos = static_cast<std::size_t>(stop - s.data());
    return true;
}

}  // namespace

int scan_row(std::string_view line, int64_t (&v)[kRowNumbers]) {
    const char* p = line.data();
    const char* const end = p + line.size();
    int count = 0;
    while (count < kRowNumbers) {
        while (p < end && is_space(*p)) ++p;
        p = scan_number(p, end, v[count]);
        if (p == nullptr) break;
        ++count;
    }
    return count;
}

namespace written {

Scanned scan_any_number(const char* digits, bool negative) {
    const char* p = digits;
    uint64_t magnitude = 0;
    for (;;) {
        const uint64_t eight = load_eight(p);
        const uint64_t stops = non_digits(eight);
        if (stops == 0) {
            if (p - digits == 16) return {nullptr, 0};  // 24 digits or more
            magnitude = magnitude * kPowersOfTen[8] + digits_value(eight, 0);
            p += 8;
            continue;
        }
        const auto stop = static_cast<unsigned>(std::countr_zero(stops));
        const auto n = static_cast<int>(stop / 8);
        if (n == 0) break;
        if (p - digits + n > kInt64Digits) return {nullptr, 0};
        magnitude = magnitude * kPowersOfTen[n] + digits_value(eight, shift_from_stop(stop));
        p += n;
        break;
    }
    const std::ptrdiff_t length = p - digits;
    if (length == 0 || (*digits == '0' && (length > 1 || negative))) return {nullptr, 0};
    if (length == kInt64Digits && magnitude > kInt64Max + (negative ? 1 : 0)) return {nullptr, 0};
    // Unsigned negation, so that INT64_MIN's magnitude converts exactly.
    return {p, static_cast<int64_t>(negative ? 0 - magnitude : magnitude)};
}

}  // namespace written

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
