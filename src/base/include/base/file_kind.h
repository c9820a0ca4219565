// What a new image (or any file the run puts under a name it was given) may
// do to what already stands at that name. Only a regular file is ever
// renamed over; a character device or a FIFO of root's or the run's own is
// written where it is; a socket, a block device, a directory and another
// account's device or FIFO are left alone. Pure: any thread may call it.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "base/system_failure.h"

namespace korvel::base {

enum class Placement {
    kReplace,       // nothing there, or a regular file: a new file, then a rename
    kWriteInPlace,  // a character device or a FIFO owned by root or the run's user
    kRefuse,
};

struct KindRule {
    Placement placement = Placement::kReplace;
    std::optional<SystemFailure> refusal;  // kRefuse: why
};

// The rule for what stands at the name (`exists`, its lstat `st`).
KindRule placement_for(bool exists, const struct stat& st);

}  // namespace korvel::base
