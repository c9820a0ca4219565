// Rates are formed in double and rounded by adding 0.5 and truncating. Only
// a result that fits int64 is converted; anything else is rejected like a
// negative rate rather than left to what the hardware makes of it.
#include "log/rate.h"

#include <cmath>
#include <optional>

#include "korvel/settings.h"
#include "log/diff.h"
#include "log/update.h"

namespace korvel {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// Seconds since the previous sample as a double, or nothing when it is not
// usable (not later, or older than kMaxSampleGap). Computed in uint64 so
// no pair of times overflows.
std::optional<double> usable_period(int64_t now, int64_t then) {
    if (now <= then) return std::nullopt;
    const uint64_t gap = static_cast<uint64_t>(now) - static_cast<uint64_t>(then);
    if (gap > static_cast<uint64_t>(kMaxSampleGap)) return std::nullopt;
    return static_cast<double>(gap);
}

bool keeps_counters(int kind) {
    return kind != kKindAmount && kind != kKindGauge;
}

// Whether `last` is a sample the new one can be subtracted from.
bool has_previous(const Sample& s, const LAST& last) {
    if (!last.in.empty() && last.in[0] == 'x') return false;  // fresh history
    if (!keeps_counters(s.kind)) return true;                 // subtracts "0"
    return is_counter_text(last.in) && is_counter_text(last.out);
}

// Truncation toward zero, or nothing when the value has no int64 image.
std::optional<int64_t> to_rate(double r) {
    if (!(r >= -kTwoTo63 && r < kTwoTo63)) return std::nullopt;  // NaN fails too
    return static_cast<int64_t>(r);
}

// Step 7: d is the counter difference, `per_time` the factor the kind
// scales it by (formed once for both directions).
std::optional<int64_t> rate_of(double d, int kind, double period, double per_time) {
    switch (kind) {
        case kKindGauge: return to_rate(d + 0.5);
        case kKindPerHour:
        case kKindPerMinute: return to_rate(d * per_time + 0.5);
        default: return to_rate(d / period + 0.5);
    }
}

int64_t checked(std::optional<int64_t> r, int64_t abs_max, int64_t replacement) {
    if (!r || *r < 0 || *r > abs_max) return replacement;
    return *r;
}

}  // namespace

Rates compute_rates(const Sample& s, const LAST& last, const HISTORY& row0, int options) {
    const bool zero = (options & kOptZeroOnReject) != 0;
    const int64_t in_fallback = zero ? 0 : row0.in;
    const int64_t out_fallback = zero ? 0 : row0.out;

    std::optional<int64_t> in_rate = in_fallback;
    std::optional<int64_t> out_rate = out_fallback;
    const std::optional<double> period = usable_period(s.time, last.time);
    if (period && has_previous(s, last)) {
        const bool counters = keeps_counters(s.kind);
        const std::string_view prev_in = counters ? std::string_view(last.in) : "0";
        const std::string_view prev_out = counters ? std::string_view(last.out) : "0";
        const double per_time = s.kind == kKindPerHour     ? 3600.0 / *period
                                : s.kind == kKindPerMinute ? 60.0 / *period
                                                           : 0.0;
        in_rate = rate_of(diff(s.in, prev_in), s.kind, *period, per_time);
        out_rate = rate_of(diff(s.out, prev_out), s.kind, *period, per_time);
    }
    return {checked(in_rate, s.abs_max, in_fallback), checked(out_rate, s.abs_max, out_fallback)};
}

}  // namespace korvel
