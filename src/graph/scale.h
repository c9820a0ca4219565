// The vertical scale of a graph: a rounded value per tick interval, the unit
// prefix of the axis numbers and the data value at the top edge. A pure
// function of its inputs, so every rounding rule can be checked in a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "log/saturate.h"

namespace korvel {

struct Scale {
    int64_t maxv_q = 0;        // least value per tick interval (maxv / ytics, rounded up)
    int64_t nmax_q = 0;        // chosen value per tick interval, in axis units
    double sca_max_q = 0;      // the tick value in units of the prefix
    double nmax = 1;           // data value at the top edge; never below 1
    std::string short_si_out;  // unit prefix after every axis number
    int kMGnumber = 0;         // index of the last usable prefix
    std::string kMGcopy;       // the user's list with the chosen item cut out ("" without one)
};

// maxv: the configured maximum (rate x muli); maxs: the data maximum. ytics
// below 1 counts as 1 here, and an yticsf that is not a positive finite
// number as 1. kMG: the user's comma-separated prefixes, or none.
Scale vertical_scale(int64_t maxv, int64_t maxs, int32_t ytics, double yticsf, int64_t kilo,
                     const std::optional<std::string>& kMG);

}  // namespace korvel
