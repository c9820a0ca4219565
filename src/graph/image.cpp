// A graph command runs in two stages: the values (columns, summary lines,
// scale, heights and labels), then the drawing and the PNG file. A graph
// past the drawing limits is refused before either, so it costs nothing.
#include "graph/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "graph/draw.h"
#include "graph/graph_values.h"
#include "korvel/fatal.h"

namespace korvel {

void image(const ImageArgs& requested, const Log& log, Settings& settings, const Target& target,
           int64_t NOW) {
    ImageArgs args = requested;
    args.ytics = std::min(args.ytics, kMaxTickIntervals);
    if (!within_drawing_limits(args, settings.options)) {
        errno = EFBIG;
        std::perror(target.program.c_str());
        std::fprintf(stderr, "Korvel Error: Can't open %s for write\n", args.file.c_str());
        fail(1);
    }
    const GraphValues g = graph_values(args, log, settings, NOW, stdout);
    draw_graph(args, g, settings, target);
}

}  // namespace korvel
