// Signed decimal subtraction on digit strings: the magnitudes are added or
// subtracted exactly as text, the sign is attached, and strtod rounds the
// exact result once. No machine integer is wide enough for every counter.
#include "log/counter_difference.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace korvel::log {

namespace {

struct Operand {
    bool negative = false;
    std::string_view digits;  // leading zeros stripped, "0" for zero
};

// The process never sets a locale, so these are the C locale's classes.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Splits an optional sign and the digits; false when anything else is left.
bool split_signed(std::string_view s, Operand& op) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        op.negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > kMaxCounterDigits) return false;
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    const std::size_t first = s.find_first_not_of('0');
    op.digits = first == std::string_view::npos ? std::string_view("0") : s.substr(first);
    return true;
}

bool parse_operand(std::string_view s, Operand& op) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return split_signed(s, op);
}

// Compares two stripped magnitudes: negative, zero or positive.
int compare_magnitudes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Digit at position i counted from the right, 0 past the left end.
int digit_from_right(std::string_view s, std::size_t i) {
    return i < s.size() ? s[s.size() - 1 - i] - '0' : 0;
}

// a + b, digits written least significant first.
std::string add_reversed(std::string_view a, std::string_view b) {
    std::string r;
    const std::size_t m = std::max(a.size(), b.size());
    int carry = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const int d = digit_from_right(a, i) + digit_from_right(b, i) + carry;
        r.push_back(static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    if (carry) r.push_back('1');
    return r;
}

// a - b for a >= b, digits written least significant first.
std::string subtract_reversed(std::string_view a, std::string_view b) {
    std::string r;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = digit_from_right(a, i) - digit_from_right(b, i) - borrow;
        borrow = d < 0 ? 1 : 0;
        r.push_back(static_cast<char>('0' + d + 10 * borrow));
    }
    return r;
}

// Sign and reversed digits into the text strtod reads, leading zeros dropped.
double to_double(bool negative, std::string reversed) {
    while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
    if (reversed == "0") return 0.0;  // never a negative zero
    std::string text = negative ? "-" : "";
    text.append(reversed.rbegin(), reversed.rend());
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

bool is_counter_text(std::string_view s) {
    Operand op;
    return split_signed(s, op);
}

double counter_difference(std::string_view a, std::string_view b) {
    Operand x;
    Operand y;
    if (!parse_operand(a, x) || !parse_operand(b, y)) return std::nan("");

    // x - y with y's sign flipped is a sum of two signed magnitudes.
    const bool y_negated = !y.negative;
    if (x.negative == y_negated) return to_double(x.negative, add_reversed(x.digits, y.digits));
    const int c = compare_magnitudes(x.digits, y.digits);
    if (c == 0) return 0.0;
    if (c > 0) return to_double(x.negative, subtract_reversed(x.digits, y.digits));
    return to_double(y_negated, subtract_reversed(y.digits, x.digits));
}

}  // namespace korvel::log
