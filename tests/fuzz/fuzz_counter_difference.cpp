// The counter difference against a reference of its own: two signed decimal
// texts subtracted digit by digit in sign-magnitude form, the exact result
// rounded once by strtod. Any other operand must give NaN, never a crash.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "log/counter_difference.h"

namespace {

using korvel::fuzz::require;

constexpr std::size_t kDigitsMax = 197;

struct Number {
    bool negative = false;
    std::string digits;  // magnitude, most significant first, no leading zeros ("" for 0)
};

// An optional sign and 1 to kDigitsMax digits, nothing else.
bool parse(std::string_view s, Number& n) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
    const std::string_view digits = s.substr(i);
    if (digits.empty() || digits.size() > kDigitsMax) return false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    const std::size_t first = digits.find_first_not_of('0');
    n.digits = first == std::string_view::npos ? "" : std::string(digits.substr(first));
    return true;
}

int compare_magnitudes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string add_magnitudes(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    for (std::size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        int d = carry;
        if (i < a.size()) d += a[a.size() - 1 - i] - '0';
        if (i < b.size()) d += b[b.size() - 1 - i] - '0';
        r.insert(r.begin(), static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return r;
}

// a - b for a >= b.
std::string subtract_magnitudes(const std::string& a, const std::string& b) {
    std::string r;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = a[a.size() - 1 - i] - '0' - borrow;
        if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
        borrow = d < 0;
        r.insert(r.begin(), static_cast<char>('0' + (d + 10) % 10));
    }
    return r;
}

// The exact a - b as decimal text, then rounded to the nearest double.
double reference(const Number& a, const Number& b) {
    std::string text;
    bool negative;
    if (a.negative != b.negative) {  // a - (-b) or -a - b
        text = add_magnitudes(a.digits, b.digits);
        negative = a.negative;
    } else if (compare_magnitudes(a.digits, b.digits) >= 0) {
        text = subtract_magnitudes(a.digits, b.digits);
        negative = a.negative;
    } else {
        text = subtract_magnitudes(b.digits, a.digits);
        negative = !a.negative;
    }
    if (text.empty()) text = "0";
    return std::strtod(((negative ? "-" : "") + text).c_str(), nullptr);
}

std::string_view without_leading_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = input.find('\n');
    const std::string_view a = input.substr(0, nl);
    const std::string_view b =
        nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

    Number na, nb;
    require(korvel::log::is_counter_text(a) == parse(a, na), "is_counter_text disagrees on a");
    const bool valid = parse(without_leading_space(a), na) && parse(without_leading_space(b), nb);
    const double d = korvel::log::counter_difference(a, b);
    if (valid) {
        require(d == reference(na, nb), "diff is not the exact difference");
    } else {
        require(std::isnan(d), "diff of an operand that is no counter is not NaN");
    }
    return 0;
}
