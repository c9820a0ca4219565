// base knows nothing of the libraries built on it: with the macro on, the
// store header below must not be found; without it the file compiles.
#include "base/system_failure.h"
#if KORVEL_LAYERING_FORBIDDEN
#include "store/target.h"
#endif
