// STUB: replaced by the log loading work.
#include "log/readfile.h"

namespace korvel {

int readhist(Log&, const Target&, const std::string&) { return 1; }

void readfile(Log&, const Target&, int64_t) {}

}  // namespace korvel
