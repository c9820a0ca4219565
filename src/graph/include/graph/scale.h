// The vertical scale of a graph: a rounded value per tick interval, the unit
// prefix of the axis numbers and the data value at the top edge. A pure
// function of its inputs, so every rounding rule can be checked in a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::graph {

struct Scale {
    int64_t least_tick = 0;   // least value per tick interval (maximum / ticks, rounded up)
    int64_t tick = 0;         // chosen value per tick interval, in axis units
    double tick_value = 0;    // the tick in units of the prefix: axis number i is i times it
    double top_value = 1;     // data value at the top edge; never below 1
    std::string unit_prefix;  // printed after every axis number
    int last_prefix = 0;      // index of the last usable prefix
};

// maximum: the configured maximum (rate x value scale); data_maximum: the
// data's. ticks below 1 count as 1 here, and a tick_factor that is not a
// positive finite number as 1. prefixes: the user's comma-separated list,
// or none for "", k, M, G, T.
Scale vertical_scale(int64_t maximum, int64_t data_maximum, int32_t ticks, double tick_factor,
                     int64_t prefix_factor, const std::optional<std::string>& prefixes);

}  // namespace korvel::graph
