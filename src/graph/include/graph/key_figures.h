// What a graph's key tells beyond its series, from the history over the
// graph's span: the 95th percentile of its rates (P), its traffic (V), and
// when the graph was drawn and how new its data is (D). The texts are made
// before anything is drawn, since the key's height follows from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "log/history.h"

namespace korvel::graph {

struct KeyFigures {
    // P: the 95th percentile's rate in the log's unit; none without P or
    // when no data row covers a second of the span.
    std::optional<int64_t> percentile;
    std::string percentile_text;  // P: "95th: 41.2 Mbit/s"; empty without P
    std::string totals_text;      // V: "in 1.23 TB, out 456 GB over the span"
    std::string stamp_text;       // D: "drawn 2026-01-01 14:55 CET, newest sample 14:50"
};

// The figures the style asks for, of the graph whose newest column ends at
// `newest_column_end`, drawn at the run's time `sample_time`.
KeyFigures key_figures(const GraphRequest& request, const log::Log& log, const GraphStyle& style,
                       int64_t newest_column_end, int64_t sample_time);

}  // namespace korvel::graph
