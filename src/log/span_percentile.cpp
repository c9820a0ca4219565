// The rows a span covers are at most a few thousand: their rates are sorted
// with their seconds as weights, never spread into one value a second.
#include "log/span_percentile.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/saturate.h"
#include "data_seconds.h"
#include "log/billing_percentile.h"

namespace korvel::log {

namespace {

int64_t rate_of(const Row& row, PercentileMode mode) {
    switch (mode) {
        case PercentileMode::kIn: return row.in;
        case PercentileMode::kOut: return row.out;
        case PercentileMode::kMax: return std::max(row.in, row.out);
        case PercentileMode::kSum: return base::add_sat(row.in, row.out);
    }
    return 0;
}

}  // namespace

std::optional<PercentileMode> percentile_mode(std::string_view word) {
    if (word == "in") return PercentileMode::kIn;
    if (word == "out") return PercentileMode::kOut;
    if (word == "max") return PercentileMode::kMax;
    if (word == "sum") return PercentileMode::kSum;
    return std::nullopt;
}

std::optional<int64_t> span_percentile_95(const Log& log, TimeSpan span, PercentileMode mode) {
    std::vector<std::pair<int64_t, int64_t>> rate_seconds;
    int64_t counted = 0;
    visit_data_seconds(log, span, [&](const Row& row, int64_t start, int64_t end) {
        const int64_t seconds = base::sub_sat(end, start);
        rate_seconds.emplace_back(rate_of(row, mode), seconds);
        counted = base::add_sat(counted, seconds);
    });
    if (counted == 0) return std::nullopt;
    std::sort(rate_seconds.begin(), rate_seconds.end());
    const int64_t rank = nearest_rank_95(counted);
    int64_t reached = 0;
    for (const auto& [rate, seconds] : rate_seconds) {
        reached = base::add_sat(reached, seconds);
        if (reached >= rank) return rate;
    }
    return rate_seconds.back().first;  // not reached: the seconds add up to `counted`
}

}  // namespace korvel::log
