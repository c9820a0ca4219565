// A socket refuses an open with ENXIO, so it is reported so; a directory as
// the rename over it would be. A link here is one the walk did not follow.
#include "base/file_kind.h"

#include <cerrno>

namespace korvel::base {

KindRule placement_for(bool exists, const struct stat& st) {
    if (!exists || S_ISREG(st.st_mode)) return {Placement::kReplace, std::nullopt};
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return {Placement::kWriteInPlace, std::nullopt};
    if (S_ISSOCK(st.st_mode)) return {Placement::kRefuse, SystemFailure{Step::kOpen, ENXIO, ""}};
    if (S_ISDIR(st.st_mode)) return {Placement::kRefuse, SystemFailure{Step::kOpen, EISDIR, ""}};
    if (S_ISLNK(st.st_mode)) return {Placement::kRefuse, SystemFailure{Step::kOpen, ELOOP, ""}};
    return {Placement::kRefuse, rule_failure(EINVAL, kNotRegularFile)};
}

}  // namespace korvel::base
