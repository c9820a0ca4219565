// One graph command: summary lines on standard output, then the PNG.
#pragma once

#include <cstdint>
#include <string>

#include "korvel/settings.h"
#include "log/history.h"

namespace korvel {

// More tick intervals than this count as this many: each costs a line and a
// text, and no axis of a sane height shows more.
constexpr int32_t kMaxTickIntervals = 10'000;

// The twelve words of a graph command, converted, plus the peak flag.
struct ImageArgs {
    std::string file;
    int64_t maxvi = 0;
    int64_t maxvo = 0;
    int32_t maxx = 0;
    int32_t maxy = 0;
    double xscale = 1;
    double yscale = 1;
    int32_t growright = 0;
    int32_t step = 300;
    int32_t bits = 0;
    int32_t ytics = 4;
    double yticsf = 1;
    int peak = 0;
};

// Throws Fatal{1} after its message when the graph cannot be made; one past
// the drawing limits is refused (EFBIG) before its summary lines.
void image(const ImageArgs& args, const Log& log, Settings& settings, const Target& target,
           int64_t NOW);

}  // namespace korvel
