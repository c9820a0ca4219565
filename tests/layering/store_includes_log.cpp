// The store knows a target's files, not what the log writes in them: with
// the macro on, the log header below must not be found; without it the
// file compiles, base included.
#include "base/system_failure.h"
#include "store/target.h"
#if KORVEL_LAYERING_FORBIDDEN
#include "log/history.h"
#endif
