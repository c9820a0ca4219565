// A stretch of time a figure is taken over: the seconds after `start` up to
// `end`, as a row's interval is. A graph's span is its columns' intervals
// together, ending where its newest column ends.
#pragma once

#include <cstdint>

#include "base/saturate.h"

namespace korvel::log {

struct TimeSpan {
    int64_t start = 0;  // exclusive
    int64_t end = 0;    // inclusive
    bool operator==(const TimeSpan&) const = default;
};

// The span of a graph of `columns` columns of `seconds_per_column` each whose
// newest column ends at `newest_column_end`; empty when either is below 1.
constexpr TimeSpan graph_span(int64_t newest_column_end, int32_t columns,
                              int32_t seconds_per_column) {
    if (columns < 1 || seconds_per_column < 1) return {newest_column_end, newest_column_end};
    const int64_t seconds = static_cast<int64_t>(columns) * seconds_per_column;
    return {base::sub_sat(newest_column_end, seconds), newest_column_end};
}

}  // namespace korvel::log
