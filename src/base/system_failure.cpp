// Names of the steps a SystemFailure can record.
#include "base/system_failure.h"

namespace korvel::base {

const char* step_name(Step step) {
    switch (step) {
        case Step::kOpen: return "open";
        case Step::kCreate: return "create";
        case Step::kWrite: return "write";
        case Step::kFsync: return "fsync";
        case Step::kClose: return "close";
        case Step::kLink: return "link";
        case Step::kRename: return "rename";
        case Step::kRule: return "rule";
    }
    return "unknown";
}

}  // namespace korvel::base
