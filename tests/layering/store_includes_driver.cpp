// The store knows nothing of the command driver: with the macro on, the
// driver header below must not be found; without it the file compiles,
// base included.
#include "base/system_failure.h"
#include "store/target.h"
#if KORVEL_LAYERING_FORBIDDEN
#include "korvel/report.h"
#endif
