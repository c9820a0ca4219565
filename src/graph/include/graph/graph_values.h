// Everything a graph shows, computed before anything is drawn: one averaged
// value pair per column, the summary lines the caller reads, the vertical
// scale, and per column the pixel heights, grid mark and time label. Plain
// values a test can inspect without decoding a PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/key_figures.h"
#include "graph/labels.h"
#include "log/history.h"
#include "log/interval_average.h"

namespace korvel::graph {

// One column's results, as heights in value units (0 the baseline, maxy the
// top edge), and its grid mark.
struct Column {
    int64_t mark = 0;  // 0 none; kMarkMinor and/or kMarkMajor
    int64_t in = 0;    // the means
    int64_t out = 0;
    int64_t in_peak = 0;  // the peaks, a drop halved towards older columns
    int64_t out_peak = 0;
    int64_t percent = 0;  // in as a share of out, maxy for 100 %; percentage mode
};

struct GraphValues {
    std::vector<Column> columns;      // 0 the newest
    std::vector<std::string> labels;  // time label per column; empty: none
    double top_value = 1;             // data value at the top edge
    double tick_value = 0;            // axis number of one tick interval
    std::string unit_prefix;          // after every axis number
    int64_t in_limit = 0;             // |configured maxima| x value scale: red lines
    int64_t out_limit = 0;
    // P: the 95th percentile x value scale, where its line is drawn; the
    // scale reaches it.
    std::optional<double> percentile_level;
    KeyFigures key;  // the key's texts beyond its series
};

struct GraphComputation {
    enum Status {
        kComputed,
        kTooLarge,           // past the drawing limits: nothing computed
        kNoColumnMemory,     // no memory for the columns: nothing computed
        kNoLabelMemory,      // no memory for a label, after the summary lines
    };
    Status status = kComputed;
    GraphType type = GraphType::kDay;
    // The summary lines' values: maximum in, out, [percent], average in, out,
    // [percent], current in, out, [percent], average peak in, out.
    std::vector<int64_t> summary;
    log::AveragingNotes notes;  // both passes', in order
    GraphValues values;
};

// The columns, summary values, scale and heights of one graph of `log` at
// the run's time `sample_time`, and the figures of its key. Requests past
// the drawing limits are refused before anything else is computed; ytics
// above kMaxTickIntervals count as that many.
GraphComputation compute_graph(const GraphRequest& request, const log::Log& log,
                               const GraphStyle& style, int64_t sample_time);

}  // namespace korvel::graph
