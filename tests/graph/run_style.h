// The style a run's first graph of bits 1 gets when nothing was set: the
// start-up colours (installed by the driver, not linked into the graph
// tests) and the default legend.
#pragma once

#include "graph/graph_style.h"

namespace korvel::graph {

inline GraphStyle defaults() {
    GraphStyle s;
    s.in_area = {0, 235, 12};
    s.out_line = {0, 94, 255};
    s.in_peak = {0, 166, 33};
    s.out_peak = {255, 0, 255};
    s.percent_line = {239, 159, 79};
    const Legends legends = default_legends(1);
    s.long_legend = legends.long_text;
    s.short_legend = legends.short_text;
    return s;
}

}  // namespace korvel::graph
