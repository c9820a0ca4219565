// A graph command runs in two stages: the values (columns, summary lines,
// scale, heights and labels), then the drawing and the PNG file.
#include "graph/image.h"

#include <cstdio>

#include "graph/draw.h"
#include "graph/graph_values.h"

namespace korvel {

void image(const ImageArgs& args, const Log& log, Settings& settings, const Target& target,
           int64_t NOW) {
    const GraphValues g = graph_values(args, log, settings, NOW, stdout);
    draw_graph(args, g, settings, target);
}

}  // namespace korvel
