// The store knows nothing of the graphs whose images it puts in place: with
// the macro on, the graph header below must not be found; without it the
// file compiles, base included.
#include "base/system_failure.h"
#include "store/output_file.h"
#if KORVEL_LAYERING_FORBIDDEN
#include "graph/render.h"
#endif
