// The traffic log knows nothing of the graphs drawn from it: with the macro
// on, the graph header below must not be found; without it the file
// compiles, base included.
#include "base/system_failure.h"
#include "log/load.h"
#if KORVEL_LAYERING_FORBIDDEN
#include "graph/graph_values.h"
#endif
