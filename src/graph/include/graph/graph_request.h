// One graph command's request: the twelve words after the command letter,
// converted, named as the manual names them, and whether peaks are drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace korvel::graph {

// More tick intervals than this count as this many: each costs a line and a
// text, and no axis of a sane height shows more.
constexpr int32_t kMaxTickIntervals = 10'000;

struct GraphRequest {
    std::string file;       // the PNG image to write
    int64_t maxvi = 0;      // configured maxima of in and out, in the log's unit
    int64_t maxvo = 0;
    int32_t maxx = 0;       // columns
    int32_t maxy = 0;       // height of the data area, in value units
    double xscale = 1;      // pixels per column
    double yscale = 1;      // pixels per value unit
    int32_t growright = 0;  // non-zero: the newest column at the right
    int32_t step = 300;     // seconds per column
    int32_t bits = 0;       // non-zero: values shown multiplied by 8
    int32_t ytics = 4;      // intervals of the vertical axis
    double yticsf = 1;      // factor of the axis numbers
    bool peaks = false;     // p: maxima from the stored peaks, peak lines drawn
};

// The tick intervals a request gets: its ytics, at most kMaxTickIntervals.
inline int32_t tick_intervals(const GraphRequest& r) {
    return std::min(r.ytics, kMaxTickIntervals);
}

}  // namespace korvel::graph
