// The traffic of a span in bytes: each data row's integer rates times its
// seconds in the span, summed exactly, held at the int64 limits. What a
// graph's key shows as "in 1.23 TB, out 456 GB over the span". A pure
// function of the log in memory: threads may share one Log nothing changes.
#pragma once

#include <cstdint>

#include "log/history.h"
#include "log/time_span.h"

namespace korvel::log {

struct TrafficTotals {
    int64_t in_bytes = 0;   // the counters' unit times seconds
    int64_t out_bytes = 0;
    int64_t seconds_covered = 0;  // of the span, by data rows
    bool operator==(const TrafficTotals&) const = default;
};

// Every second of `span` that a data row covers counts once, from that row:
// the finest the log keeps for that time. Seconds after the newest row, and
// before the history began, count for nothing.
TrafficTotals span_totals(const Log& log, TimeSpan span);

}  // namespace korvel::log
