// One graph's drawing kept as its list of operations, not yet encoded: what
// the SVG writer takes, and what the tests draw again with libgd, to compare
// libgd's picture with the tool's.
#pragma once

#include "base/system_failure.h"
#include "drawing.h"
#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/graph_values.h"
#include "graph/render.h"

namespace korvel::graph {

struct DrawnGraph {
    RenderOutcome::Status status = RenderOutcome::kRendered;  // or kCannotMake
    base::SystemFailure failure;                              // kCannotMake: a create
    Drawing drawing;  // complete when kRendered
};

// The operations of the graph, in order. A canvas of no width or height
// fails as a create with EINVAL, a list that memory cannot hold with ENOMEM.
DrawnGraph draw_graph(const GraphRequest& request, const GraphValues& values,
                      const GraphStyle& style);

}  // namespace korvel::graph
