// Arithmetic that stays defined at the ends of its type: times near the
// int64 limits and doubles outside an integer's range give the limit, never
// an overflow or whatever the hardware makes of the conversion. Pure: any
// thread may use it.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace korvel::base {

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// a - b, held at the int64 limits.
constexpr int64_t sub_sat(int64_t a, int64_t b) {
    if (b > 0 && a < kInt64Min + b) return kInt64Min;
    if (b < 0 && a > kInt64Max + b) return kInt64Max;
    return a - b;
}

// a + b, held at the int64 limits.
constexpr int64_t add_sat(int64_t a, int64_t b) {
    if (b > 0 && a > kInt64Max - b) return kInt64Max;
    if (b < 0 && a < kInt64Min - b) return kInt64Min;
    return a + b;
}

// t rounded down to a multiple of step (> 0), toward the past below the
// epoch too, held at INT64_MIN. For t >= 0 this is t / step * step.
constexpr int64_t floor_to(int64_t t, int64_t step) {
    const int64_t r = t % step;
    return r < 0 ? sub_sat(t - r, step) : t - r;
}

// Truncation toward zero into T, held at T's limits; NaN gives 0. Every
// conversion of a double to an integer goes through this.
template <typename T>
T saturate(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    // max + 1 is a power of two and exact as a double; max itself may not be.
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (std::isnan(v)) return 0;
    if (v >= hi) return std::numeric_limits<T>::max();
    if (v < lo) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

}  // namespace korvel::base
