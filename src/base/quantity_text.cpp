// Integers throughout: the magnitude is divided by a power of the step in
// 128 bits and rounded half up, so 9.995 M is 10.0 M and a byte count below
// one step is written as it is, never through a double's rounding.
#include "base/quantity_text.h"

#include <vector>

#include "base/saturate.h"

namespace korvel::base {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr int kSignificantDigits = 3;

// The items of a comma-separated list; an empty item is an empty prefix.
std::vector<std::string_view> items_of(std::string_view list) {
    std::vector<std::string_view> items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        const std::size_t length = comma == std::string_view::npos ? comma : comma - start;
        items.push_back(list.substr(start, length));
        if (comma == std::string_view::npos) return items;
        start = comma + 1;
    }
}

Wide ten_to(int e) {
    Wide p = 1;
    for (int i = 0; i < e; ++i) p *= 10;
    return p;
}

// magnitude / divisor with `decimals` digits after the point, rounded half up.
Wide scaled(uint64_t magnitude, Wide divisor, int decimals) {
    return (2 * Wide{magnitude} * ten_to(decimals) + divisor) / (2 * divisor);
}

// A number as shown: digits / 10^decimals.
struct Shown {
    Wide digits = 0;
    int decimals = 0;
};

// magnitude / divisor in three significant digits, more where the whole
// part has them: 1.23, 45.7, 456, 5000; 0.9997 (just below the next
// prefix) is 1.00.
Shown three_digits(uint64_t magnitude, Wide divisor) {
    const Wide whole = Wide{magnitude} / divisor;
    Shown s{0, whole < 10 ? 2 : whole < 100 ? 1 : 0};
    s.digits = scaled(magnitude, divisor, s.decimals);
    // A rounding up to a fourth digit: 9.995 is 10.0, not 10.00.
    while (s.decimals > 0 && s.digits >= ten_to(kSignificantDigits)) {
        --s.decimals;
        s.digits = scaled(magnitude, divisor, s.decimals);
    }
    return s;
}

// With decimals the digits are below 1000; without, they are at most an
// int64's magnitude: 64 bits hold either.
std::string text_of(Shown s) {
    const auto digits = static_cast<uint64_t>(s.digits);
    const auto point = static_cast<uint64_t>(ten_to(s.decimals));
    std::string text = std::to_string(digits / point);
    // The point's power added, so the fraction keeps its leading zeros.
    if (s.decimals > 0) text += "." + std::to_string(digits % point + point).substr(1);
    return text;
}

int64_t times_eight(int64_t v) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(v, int64_t{8}, &r)) return r;
    return v > 0 ? kInt64Max : kInt64Min;
}

}  // namespace

std::string quantity_text(int64_t value, std::string_view unit, const UnitPrefixes& prefixes) {
    const std::vector<std::string_view> items =
        items_of(prefixes.list ? std::string_view(*prefixes.list) : kDefaultUnitPrefixes);
    const std::size_t last = prefixes.step >= 2 ? items.size() - 1 : 0;
    const Wide step = prefixes.step >= 2 ? static_cast<Wide>(prefixes.step) : 1;
    // Unsigned, so that INT64_MIN's magnitude is exact.
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::size_t q = 0;
    Wide divisor = 1;
    while (q < last && Wide{magnitude} / divisor >= step) {
        divisor *= step;
        ++q;
    }
    std::string number;
    if (q == 0) {
        number = std::to_string(value);
    } else {
        Shown shown = three_digits(magnitude, divisor);
        // Rounded up to a whole step: the next prefix, where there is one.
        if (q < last && shown.digits >= step * ten_to(shown.decimals)) {
            divisor *= step;
            ++q;
            shown = three_digits(magnitude, divisor);
        }
        number = (value < 0 ? "-" : "") + text_of(shown);
    }
    return number + " " + std::string(items[q]) + std::string(unit);
}

std::string percentile_key_text(int64_t rate, bool bits, const UnitPrefixes& prefixes) {
    const int64_t shown = bits ? times_eight(rate) : rate;
    return "95th: " + quantity_text(shown, bits ? "bit/s" : "B/s", prefixes);
}

std::string totals_key_text(int64_t in_bytes, int64_t out_bytes, bool bits,
                            const UnitPrefixes& prefixes) {
    const std::string_view unit = bits ? "bit" : "B";
    return "in " + quantity_text(bits ? times_eight(in_bytes) : in_bytes, unit, prefixes) +
           ", out " + quantity_text(bits ? times_eight(out_bytes) : out_bytes, unit, prefixes) +
           " over the span";
}

}  // namespace korvel::base
