// Must not compile: the traffic log knows nothing of the graphs drawn from it.
#include "graph/graph_values.h"
