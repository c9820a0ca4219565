// Must not compile: the traffic log knows nothing of the command driver.
#include "korvel/report.h"
