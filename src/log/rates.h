// Turning a new sample into the two rates stored in the newest row: the
// counter kinds, the one-hour limit on the time since the previous sample,
// the ceiling and what replaces a rate that cannot be used.
#pragma once

#include <cstdint>

#include "log/history.h"
#include "log/new_sample.h"

namespace korvel::log {

// Seconds after which the previous sample is too old to form a rate.
constexpr int64_t kMaxSampleGap = 3600;

struct Rates {
    int64_t in = 0;
    int64_t out = 0;
};

// The rates of `sample` against the `previous` raw sample. A rate that
// cannot be formed, or comes out negative, above the ceiling, not finite or
// beyond 64 bits, becomes the newest row's rate, or 0 with zero_on_reject.
Rates compute_rates(const NewSample& sample, const RawSample& previous, const Row& newest_row);

}  // namespace korvel::log
