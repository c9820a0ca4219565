// Must not compile: base knows nothing of the libraries built on it.
#include "log/history.h"
