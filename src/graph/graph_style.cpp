// The legend a graph gets when the run set none: the unit its bits word
// shows, long for a data area tall enough, short otherwise.
#include "graph/graph_style.h"

namespace korvel::graph {

Legends default_legends(int32_t bits) {
    if (bits == 0) return {"Bytes per Second", "Bytes/s"};
    return {"Bits per Second", "Bits/s"};
}

}  // namespace korvel::graph
