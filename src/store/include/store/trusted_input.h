// Opening a file a run was named to read its instructions from (a batch's
// lines): found by the walk of every other name, so that no other account
// can hand the run what it carries out with its rights, and opened so that
// a FIFO without a writer cannot hold the open. Any thread may call it.
#pragma once

#include <string>

#include "base/system_failure.h"

namespace korvel::store {

// Opens `path`, walked from `start` (a descriptor, or AT_FDCWD), for reading
// and non-blocking: a link anywhere in it is followed only when root or the
// run's own user owns it, and what it names is refused when another account
// owns it (a file, FIFO or directory that account could fill). Returns the
// descriptor, or -1 with `failure` set.
int open_trusted_input(int start, const std::string& path, base::SystemFailure& failure);

}  // namespace korvel::store
