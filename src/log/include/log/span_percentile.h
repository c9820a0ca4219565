// The 95th percentile of a span's rates, as a graph's line and key show it
// ("95th: 41.2 Mbit/s"): the billing store's nearest rank, taken over time.
// A pure function of the log in memory: threads may share one Log that
// nothing changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "log/history.h"
#include "log/time_span.h"

namespace korvel::log {

// Which rate: in, out, the larger of the two, or their sum (held at the
// int64 limits), as the billing store's four series.
enum class PercentileMode { kIn, kOut, kMax, kSum };

// The mode a word names ("in", "out", "max", "sum"), or none.
std::optional<PercentileMode> percentile_mode(std::string_view word);

// Every second of `span` that a data row covers counts once, at that row's
// rate: the finest rows the log keeps for that time, the five-minute rows of
// the last two days, then 30-minute, 2-hour and daily rows. Sorted
// ascending, the rate at second nearest_rank_95(n) of the n seconds counted
// (billing_percentile.h). Where every row is one five-minute interval this
// is the nearest-rank 95th of the five-minute values, as the billing store
// takes it. None when no data row covers a second of the span.
std::optional<int64_t> span_percentile_95(const Log& log, TimeSpan span, PercentileMode mode);

}  // namespace korvel::log
