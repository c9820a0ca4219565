// The graph renderer knows nothing of the command driver: with the macro on,
// the driver header below must not be found; without it the file compiles,
// with the log rows and base it may use.
#include "base/system_failure.h"
#include "graph/graph_values.h"
#include "log/tiers.h"
#if KORVEL_LAYERING_FORBIDDEN
#include "korvel/settings.h"
#endif
