// Drawing a computed graph with libgd and writing it as a PNG file.
#pragma once

#include "graph/graph_values.h"
#include "graph/image.h"
#include "korvel/settings.h"
#include "log/history.h"

namespace korvel {

// Draws g and writes args.file. Sets the default legend texts into settings
// when either is unset. Throws Fatal{1} after its message on failure.
void draw_graph(const ImageArgs& args, const GraphValues& g, Settings& settings,
                const Target& target);

}  // namespace korvel
