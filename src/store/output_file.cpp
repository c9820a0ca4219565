// What stands at the name decides: nothing or a regular file is replaced
// through a new file (but one another account planted), a device or FIFO is
// written where it is, and anything else is left alone. An image is drawn again at the next run, and an export
// made again, so neither is fsynced; only the log is.
#include "store/output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/file_kind.h"
#include "base/path_walk.h"
#include "store/own_files.h"
#include "store/planted_file.h"
#include "store/replace_file.h"
#include "store/write_in_place.h"

namespace korvel::store {

using base::Destination;
using base::KindRule;
using base::kTargetsOwnFile;
using base::Placement;
using base::placement_for;
using base::resolve_destination;
using base::rule_failure;
using base::Step;
using base::SystemFailure;

namespace {

// A new file, renamed over the old one; where the directory refuses new
// files to this account, the file's own regular file is rewritten where it is.
std::optional<SystemFailure> replace(const Destination& d, std::string_view data, mode_t umask) {
    const int dir = d.where.dir.fd;
    const std::optional<SystemFailure> failed =
        replace_file(dir, d.where.name, data, d.exists ? &d.st : nullptr, umask);
    const bool not_ours_to_create = failed && failed->step == Step::kCreate &&
                                    (failed->error == EACCES || failed->error == EPERM);
    if (not_ours_to_create && d.exists) return rewrite_in_place(dir, d.where.name, data);
    return failed;
}

}  // namespace

std::optional<SystemFailure> write_output_file(const Target& target, const std::string& file,
                                               std::string_view data, mode_t umask) {
    const Destination d = resolve_destination(target.dir.fd, file);
    if (d.where.failure) return d.where.failure;
    if (is_targets_own_file(d, target)) return rule_failure(EINVAL, kTargetsOwnFile);
    const KindRule rule = placement_for(d.exists, d.st);
    switch (rule.placement) {
        case Placement::kReplace:
            if (d.exists) {
                if (std::optional<SystemFailure> planted = planted_refusal(d.where.dir.fd, d.st)) {
                    return planted;
                }
            }
            return replace(d, data, umask);
        case Placement::kWriteInPlace:
            return write_to_node(d.where.dir.fd, d.where.name, d.st.st_mode & S_IFMT, data);
        case Placement::kRefuse:
            return rule.refusal;
    }
    return std::nullopt;
}

}  // namespace korvel::store
