// What stands at the image's name decides: nothing or a regular file is
// replaced through a new file, a device or FIFO is written where it is, and
// anything else is left alone. An image is drawn again at the next run, so
// it is not fsynced; only the log is.
#include "graph/image_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/file_kind.h"
#include "base/own_files.h"
#include "base/path_walk.h"
#include "base/replace_file.h"
#include "base/write_in_place.h"

namespace korvel::graph {

namespace {

// A new file, renamed over the image; where the directory refuses new files
// to this account, the image's own regular file is rewritten where it is.
std::optional<base::SystemFailure> replace(const base::Destination& d, std::string_view data) {
    const int dir = d.where.dir.fd;
    const std::optional<base::SystemFailure> failed =
        base::replace_file(dir, d.where.name, data, d.exists ? &d.st : nullptr);
    const bool not_ours_to_create = failed && failed->step == base::Step::kCreate &&
                                    (failed->error == EACCES || failed->error == EPERM);
    if (not_ours_to_create && d.exists) {
        return base::rewrite_in_place(dir, d.where.name, data);
    }
    return failed;
}

}  // namespace

std::optional<base::SystemFailure> write_image_file(const std::string& file,
                                                    std::string_view data,
                                                    const std::string& base_name) {
    const base::Destination d = base::resolve_destination(file);
    if (d.where.failure) return d.where.failure;
    if (base::is_targets_own_file(d, base_name)) {
        return base::rule_failure(EINVAL, base::kTargetsOwnFile);
    }
    const base::KindRule rule = base::placement_for(d.exists, d.st);
    switch (rule.placement) {
        case base::Placement::kReplace: return replace(d, data);
        case base::Placement::kWriteInPlace:
            return base::write_to_node(d.where.dir.fd, d.where.name, d.st.st_mode & S_IFMT, data);
        case base::Placement::kRefuse: return rule.refusal;
    }
    return std::nullopt;
}

}  // namespace korvel::graph
