// The owner is looked at before the open, so another account's FIFO or
// device is never opened at all, and again on what was opened, so a name
// swapped in between gains nothing.
#include "store/trusted_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/path_walk.h"
#include "base/sys.h"
#include "base/unique_fd.h"

namespace korvel::store {

namespace sys = base::sys;
using base::Destination;
using base::kOwnedByAnotherAccount;
using base::owned_by_trusted_account;
using base::resolve_destination;
using base::rule_failure;
using base::Step;
using base::SystemFailure;
using base::UniqueFd;

int open_trusted_input(int start, const std::string& path, SystemFailure& failure) {
    const Destination d = resolve_destination(start, path);
    if (d.where.failure) {
        failure = *d.where.failure;
        return -1;
    }
    if (!d.exists) {
        failure = SystemFailure{Step::kOpen, ENOENT, ""};
        return -1;
    }
    const SystemFailure not_ours = rule_failure(EACCES, kOwnedByAnotherAccount);
    if (!owned_by_trusted_account(d.st)) {
        failure = not_ours;
        return -1;
    }
    UniqueFd fd(sys::openat(d.where.dir.fd, d.where.name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        failure = SystemFailure{Step::kOpen, errno, ""};
        return -1;
    }
    struct stat st {};
    if (sys::fstat(fd.fd, &st) != 0) {
        failure = SystemFailure{Step::kStat, errno, ""};
        return -1;
    }
    if (!owned_by_trusted_account(st)) {
        failure = not_ours;
        return -1;
    }
    return std::exchange(fd.fd, AT_FDCWD);
}

}  // namespace korvel::store
