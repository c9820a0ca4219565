// Bytes as a row's integer rate times its seconds, summed exactly and held
// at the int64 limits only at the end, so neither a large product nor the
// order of rates of both signs changes a total that fits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/saturate.h"

namespace korvel::log {

struct ByteSum {
    __extension__ using Wide = __int128;
    // Far past any int64 total and far from the top of 128 bits: a product
    // (at most 2^127) and the sum are each held here, so adding never
    // overflows, and whatever passes it is past the int64 limits anyway.
    static constexpr Wide kHeld = Wide{1} << 125;

    Wide sum = 0;

    void add(int64_t rate, int64_t seconds) {
        const Wide bytes = std::clamp(Wide{rate} * seconds, -kHeld, kHeld);
        sum = std::clamp(sum + bytes, -kHeld, kHeld);
    }
    int64_t total() const {
        return static_cast<int64_t>(
            std::clamp(sum, Wide{base::kInt64Min}, Wide{base::kInt64Max}));
    }
};

}  // namespace korvel::log
