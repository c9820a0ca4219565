// A socket refuses an open with ENXIO, so it is reported so; a directory as
// the rename over it would be. A link here is one the walk did not follow.
// Another account's FIFO would hand it what the run writes (and a reader that
// never reads would hold the run), so only trusted nodes are written.
#include "base/file_kind.h"

#include <cerrno>

#include "base/path_walk.h"

namespace korvel::base {

KindRule placement_for(bool exists, const struct stat& st) {
    if (!exists || S_ISREG(st.st_mode)) return {Placement::kReplace, std::nullopt};
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        if (!owned_by_trusted_account(st)) {
            return {Placement::kRefuse, rule_failure(EACCES, kOwnedByAnotherAccount)};
        }
        return {Placement::kWriteInPlace, std::nullopt};
    }
    if (S_ISSOCK(st.st_mode)) return {Placement::kRefuse, SystemFailure{Step::kOpen, ENXIO, ""}};
    if (S_ISDIR(st.st_mode)) return {Placement::kRefuse, SystemFailure{Step::kOpen, EISDIR, ""}};
    if (S_ISLNK(st.st_mode)) return {Placement::kRefuse, SystemFailure{Step::kOpen, ELOOP, ""}};
    return {Placement::kRefuse, rule_failure(EINVAL, kNotRegularFile)};
}

}  // namespace korvel::base
