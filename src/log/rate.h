// Turning a new sample into the two rates stored in the newest row: the
// counter kinds, the one-hour limit on the time since the previous sample,
// the ceiling abs_max and what replaces a rate that cannot be used.
#pragma once

#include <cstdint>
#include <string_view>

#include "log/history.h"

namespace korvel {

// Seconds after which the previous sample is too old to form a rate.
constexpr int64_t kMaxSampleGap = 3600;

struct Sample {
    int64_t time = 0;         // when it was taken (NOW)
    std::string_view in;      // raw counter texts, already checked
    std::string_view out;
    int64_t abs_max = 0;      // largest acceptable rate
    int kind = 0;             // kKindCounter ... kKindPerMinute
};

struct Rates {
    int64_t in = 0;
    int64_t out = 0;
};

// The rates of `s` against the previous sample `last`. A rate that cannot
// be formed, or comes out negative, above abs_max, not finite or beyond 64
// bits, becomes row 0's rate, or 0 when `options` has kOptZeroOnReject.
Rates compute_rates(const Sample& s, const LAST& last, const HISTORY& row0, int options);

}  // namespace korvel
