// Rates are formed in double and rounded by adding 0.5 and truncating. Only
// a result that fits int64 is converted; anything else is rejected like a
// negative rate rather than left to what the hardware makes of it.
#include "rates.h"

#include <cmath>
#include <optional>

#include "log/counter_difference.h"

namespace korvel::log {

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

bool keeps_counters(CounterKind kind) {
    return kind != CounterKind::kAmount && kind != CounterKind::kGauge;
}

// Whether `previous` is a sample the new one can be subtracted from.
bool has_previous(const NewSample& s, const RawSample& previous) {
    if (!previous.in.empty() && previous.in[0] == 'x') return false;  // fresh history
    if (!keeps_counters(s.kind)) return true;                         // subtracts "0"
    return is_counter_text(previous.in) && is_counter_text(previous.out);
}

// Truncation toward zero, or nothing when the value has no int64 image.
std::optional<int64_t> to_rate(double r) {
    if (!(r >= -kTwoTo63 && r < kTwoTo63)) return std::nullopt;  // NaN fails too
    return static_cast<int64_t>(r);
}

// A rate from the counter difference d: `per_time` is the factor the kind
// scales it by (formed once for both directions); rounded half up.
std::optional<int64_t> rate_of(double d, CounterKind kind, double period, double per_time) {
    switch (kind) {
        case CounterKind::kGauge: return to_rate(d + 0.5);
        case CounterKind::kPerHour:
        case CounterKind::kPerMinute: return to_rate(d * per_time + 0.5);
        default: return to_rate(d / period + 0.5);
    }
}

int64_t checked(std::optional<int64_t> r, int64_t ceiling, int64_t replacement) {
    if (!r || *r < 0 || *r > ceiling) return replacement;
    return *r;
}

}  // namespace

Rates compute_rates(const NewSample& s, const RawSample& previous, const Row& newest_row) {
    const int64_t in_fallback = s.zero_on_reject ? 0 : newest_row.in;
    const int64_t out_fallback = s.zero_on_reject ? 0 : newest_row.out;

    std::optional<int64_t> in_rate = in_fallback;
    std::optional<int64_t> out_rate = out_fallback;
    const std::optional<double> period = usable_period(s.time, previous.time);
    if (period && has_previous(s, previous)) {
        const bool counters = keeps_counters(s.kind);
        const std::string_view prev_in = counters ? std::string_view(previous.in) : "0";
        const std::string_view prev_out = counters ? std::string_view(previous.out) : "0";
        const double per_time = s.kind == CounterKind::kPerHour     ? 3600.0 / *period
                                : s.kind == CounterKind::kPerMinute ? 60.0 / *period
                                                                    : 0.0;
        in_rate = rate_of(counter_difference(s.in, prev_in), s.kind, *period, per_time);
        out_rate = rate_of(counter_difference(s.out, prev_out), s.kind, *period, per_time);
    }
    return {checked(in_rate, s.ceiling, in_fallback), checked(out_rate, s.ceiling, out_fallback)};
}

}  // namespace korvel::log
