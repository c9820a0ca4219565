// The boundary between computing a graph and drawing it: everything the
// drawing needs, as plain values a test can inspect without decoding a PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graph/image.h"
#include "korvel/settings.h"
#include "log/history.h"

namespace korvel {

struct GraphValues {
    // Per column (0 newest): in, out, percent, inmax, outmax are heights in
    // value units (0 baseline, maxy top); time is the grid mark (0 none,
    // non-zero a mark, bit value 2 a major mark).
    std::vector<HISTORY> lhist;
    std::vector<std::string> graph_label;  // time label per column; empty: none
    double nmax = 1;                       // data value at the top edge
    double sca_max_q = 0;                  // axis number of one tick interval
    std::string short_si_out;              // unit prefix after every axis number
    int64_t origmaxvi = 0;                 // |configured maxima| x muli
    int64_t origmaxvo = 0;
};

// Columns, summary lines (written to `out`), vertical scale and second pass.
// Writes settings.kMGnumber and settings.kMGcopy. Throws Fatal{1} after its
// message on an allocation failure.
GraphValues graph_values(const ImageArgs& args, const Log& log, Settings& settings, int64_t NOW,
                         std::FILE* out);

}  // namespace korvel
