// Must not compile: the graph renderer knows nothing of the command driver.
#include "korvel/settings.h"
