// The value per tick is rounded to one or two significant digits, never below
// the data, and printed in steps of three decimal digits with a unit prefix.
// Powers of ten are exact doubles so that whole-number ticks stay whole.
#include "graph/scale.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/saturate.h"

namespace korvel::graph {

using base::saturate;

namespace {

// Prefixes when the user gave no list: index k stands for 1000^k.
const std::array<const char*, 5> kShortSi = {"", "k", "M", "G", "T"};
constexpr int kShortSiLast = static_cast<int>(kShortSi.size()) - 1;

// The prefix step count always divides by 1000, whatever kilo is: the axis
// numbers are decimal, kilo only says what one step means in the data.
constexpr double kPrefixStep = 1000;

// A tick within this factor of the next one-digit step goes up to it.
constexpr double kOneDigitSlack = 1.1;

// 10^e: exact up to 10^22, the largest power of ten a double holds.
double ten_to(int64_t e) {
    constexpr int64_t kExactLimit = 22;
    if (e < 0 || e > kExactLimit) return std::pow(10.0, static_cast<double>(e));
    double p = 1;
    for (int64_t i = 0; i < e; ++i) p *= 10;
    return p;
}

// v / 10^e and v * 10^e with the power always exact or large: for negative
// exponents multiply or divide by 10^-e rather than use an inexact 10^e, so
// 0.7 splits into 7 tenths and 7 tenths make 0.7 again.
double shift_down(double v, int64_t e) { return e >= 0 ? v / ten_to(e) : v * ten_to(-e); }
double shift_up(double v, int64_t e) { return e >= 0 ? v * ten_to(e) : v / ten_to(-e); }

int count_commas(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), ','));
}

// Number of decimal digits the prefix stands for: 0, 3, 6, ... up to the
// last usable prefix.
int64_t prefix_digits(double number, int last_prefix) {
    int64_t digits = 0;
    const int64_t limit = 3 * static_cast<int64_t>(last_prefix);
    while (number >= kPrefixStep && digits < limit) {
        number /= kPrefixStep;
        digits += 3;
    }
    return digits;
}

// Item digits / 3 of the user's comma-separated list; an empty item is an
// empty prefix.
std::string user_prefix(const std::string& prefixes, int64_t digits) {
    std::size_t start = 0;
    for (int64_t count = digits; count > 2; count -= 3) {
        const std::size_t comma = prefixes.find(',', start);
        if (comma == std::string::npos) break;  // not reached: digits / 3 <= commas
        start = comma + 1;
    }
    const std::size_t end = prefixes.find(',', start);
    return prefixes.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The value per tick N rounded as the axis shows it, in axis units.
int64_t round_tick(double N, int64_t d) {
    const int64_t sca_ten = saturate<int64_t>(shift_down(N, d));
    const int64_t sca_hun = saturate<int64_t>(shift_down(N, d - 1));
    const double nex_rnd = shift_up(static_cast<double>(sca_hun), d - 1);
    const double nex_ten = shift_up(static_cast<double>(sca_ten) + 1, d);
    const double nex_hun = shift_up(static_cast<double>(sca_hun) + 1, d - 1);

    double tick = nex_hun;
    if (nex_ten <= kOneDigitSlack * N) {
        tick = nex_ten;
    } else if (nex_rnd == N) {
        tick = nex_rnd;
    }
    // From 10 up every candidate is a whole number not below N. Below 10 they
    // are tenths (or finer): round up, so the top edge never falls under the
    // data and a tick of 0 cannot happen.
    return d >= 1 ? saturate<int64_t>(tick) : saturate<int64_t>(std::ceil(tick));
}

}  // namespace

Scale vertical_scale(int64_t maximum, int64_t data_maximum, int32_t ticks, double tick_factor,
                     int64_t prefix_factor, const std::optional<std::string>& prefixes) {
    const double tics = ticks < 1 ? 1.0 : static_cast<double>(ticks);
    const double factor = std::isfinite(tick_factor) && tick_factor > 0 ? tick_factor : 1.0;

    if (maximum < 0 || maximum < data_maximum) maximum = data_maximum;
    if (maximum <= 0) maximum = 1;

    Scale s;
    s.last_prefix = prefixes ? count_commas(*prefixes) : kShortSiLast;
    s.least_tick = saturate<int64_t>(std::ceil(static_cast<double>(maximum) / tics));

    const double N = static_cast<double>(s.least_tick) * factor;
    const int64_t digits = prefix_digits(N, s.last_prefix);
    if (prefixes) {
        s.unit_prefix = user_prefix(*prefixes, digits);
    } else {
        s.unit_prefix =
            kShortSi[static_cast<std::size_t>(std::min<int64_t>(digits / 3, s.last_prefix))];
    }

    const int64_t d = s.least_tick != 0 ? saturate<int64_t>(std::log10(N)) : 0;
    s.tick = round_tick(N, d);

    // The divisor follows the prefix actually shown: never below the unit,
    // never past the last prefix of the list.
    const int64_t q = std::clamp<int64_t>(d / 3, 0, s.last_prefix);
    s.tick_value = static_cast<double>(s.tick) / ten_to(3 * q);
    s.top_value = s.tick_value / factor * tics *
                  std::pow(static_cast<double>(prefix_factor), static_cast<double>(q));
    if (!(s.top_value >= 1)) s.top_value = 1;
    return s;
}

}  // namespace korvel::graph
