// "korvel --check": the targets of a directory read one by one under their
// locks, within one budget of waiting, and the strays that killed runs left
// in the directories checked. It writes nothing; the report says it all.
#pragma once

#include <string>
#include <vector>

#include "korvel/check.h"
#include "korvel/run_context.h"
#include "log/history.h"
#include "store/lock.h"

namespace korvel {

// Storage kept from one target to the next, so a check of thousands of
// logs does not allocate two histories for each.
struct CheckScratch {
    log::Log log;
    log::Log backup;
};

// Reads the target `name` in the directory `dir` (or AT_FDCWD) as the check
// does: its files, unless `lock` was busy or could not be opened, and what
// stands in the way of a file that cannot be read. The read's files point
// into `scratch`, valid until the next read.
TargetRead read_target(int dir, const std::string& name, const store::ReaderLock& lock,
                       CheckScratch& scratch);

// The whole run, its words as the driver got them.
int run_check(RunContext& c, const std::vector<std::string>& words);

}  // namespace korvel
