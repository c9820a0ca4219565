// STUB: replaced by the update work.
#include "log/update.h"

namespace korvel {

void update(Log&, const Target&, int64_t, int, const std::string&, const std::string&, int64_t,
            int) {}

}  // namespace korvel
