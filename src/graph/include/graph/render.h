// Drawing a computed graph into its image, in memory: an interlaced PNG, or
// for a request of ImageFormat::kSvg the same graph as SVG. The caller puts
// the bytes in place (store::write_output_file), so a failure of the drawing
// or the encoder touches no file.
#pragma once

#include <cstdint>
#include <string>

#include "base/system_failure.h"
#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/graph_values.h"

namespace korvel::graph {

struct RenderOutcome {
    enum Status {
        kRendered,
        kCannotMake,    // the canvas could not be had (`failure`)
        kCannotEncode,  // the PNG or SVG could not be written (`failure`)
    };
    Status status = kRendered;
    base::SystemFailure failure;  // kCannotMake: a create; kCannotEncode: a write
    std::string image;            // kRendered: the encoded image's bytes
};

RenderOutcome render_graph(const GraphRequest& request, const GraphValues& values,
                           const GraphStyle& style);

}  // namespace korvel::graph
