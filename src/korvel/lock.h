// One run at a time per target: an exclusive flock on <base>.lock, held
// until the process ends.
#pragma once

#include <string>

namespace korvel {

// Waits for the lock. A lock file that cannot be opened (a read-only
// directory, say) leaves the run unlocked, silently.
void lock_target(const std::string& router);

}  // namespace korvel
