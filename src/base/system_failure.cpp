// Names of the steps a SystemFailure can record, and the words it gives.
#include "base/system_failure.h"

#include <cstring>

namespace korvel::base {

const char* step_name(Step step) {
    switch (step) {
        case Step::kOpen: return "open";
        case Step::kStat: return "stat";
        case Step::kRead: return "read";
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

const char* failure_text(const SystemFailure& failure) {
    return failure.reason.empty() ? std::strerror(failure.error) : failure.reason.c_str();
}

}  // namespace korvel::base
