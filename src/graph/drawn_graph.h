// One graph drawn on its libgd palette image and not yet encoded: what
// render_graph hands to the PNG writer, and what the tests hand to libgd's
// own encoder as well, to compare the two files.
#pragma once

#include <gd.h>

#include "base/system_failure.h"
#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/graph_values.h"
#include "graph/render.h"

namespace korvel::graph {

struct DrawnGraph {
    RenderOutcome::Status status = RenderOutcome::kRendered;  // or kCannotMake
    base::SystemFailure failure;                              // kCannotMake: a create
    gdImagePtr image = nullptr;  // the finished canvas, owned; null when it failed

    DrawnGraph() = default;
    ~DrawnGraph();
    DrawnGraph(DrawnGraph&& other) noexcept;
    DrawnGraph(const DrawnGraph&) = delete;
    DrawnGraph& operator=(const DrawnGraph&) = delete;
    DrawnGraph& operator=(DrawnGraph&&) = delete;
};

DrawnGraph draw_graph(const GraphRequest& request, const GraphValues& values,
                      const GraphStyle& style);

}  // namespace korvel::graph
