// STUB: replaced by the drawing work.
#include "graph/draw.h"

namespace korvel {

void draw_graph(const ImageArgs&, const GraphValues&, Settings&, const Target&) {}

}  // namespace korvel
