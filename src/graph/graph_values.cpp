// STUB: replaced by the graph values work.
#include "graph/graph_values.h"

namespace korvel {

GraphValues graph_values(const ImageArgs&, const Log&, Settings&, int64_t, std::FILE*) {
    return GraphValues{};
}

}  // namespace korvel
