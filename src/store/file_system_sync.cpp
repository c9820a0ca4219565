// The kernel's version is read from uname: syncfs returns the errors of the
// writeback it waited for only since 5.8.
#include "store/file_system_sync.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;
using base::Step;
using base::SystemFailure;

namespace {

constexpr int kFirstReportingMajor = 5;
constexpr int kFirstReportingMinor = 8;

SystemFailure fsync_failure(int error) { return SystemFailure{Step::kFsync, error, ""}; }

// One flush of `fd` by `flush`.
std::optional<SystemFailure> flush_with(int (*flush)(int), int fd) {
    if (flush(fd) != 0) return fsync_failure(errno);
    return std::nullopt;
}

}  // namespace

bool file_system_sync_reports_errors() {
    utsname name {};
    // A false here makes make_flush_plan choose separate file and directory flushes instead of
    // syncfs.
    if (::uname(&name) != 0) return false;
    int major = 0, minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    // Compared as numbers, major first: 5.15 passes since 15 >= 8, 6.1 passes on its major alone,
    // and 4.19 fails although 19 > 8.
    return major > kFirstReportingMajor ||
           (major == kFirstReportingMajor && minor >= kFirstReportingMinor);
}

std::optional<SystemFailure> sync_file_system(int fd) { return flush_with(sys::syncfs, fd); }

std::optional<SystemFailure> sync_file_data(int fd) { return flush_with(sys::fdatasync, fd); }

std::optional<SystemFailure> sync_directory(int dir) {
    // `dir` may be an O_PATH descriptor, which fsync refuses with EBADF; opening "." from it gives
    // a readable one of the same directory.
    const int fd = sys::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The step kOpen, not kFsync, is what lets flush_directories leave this case out of its
    // failures.
    if (fd < 0) return SystemFailure{Step::kOpen, errno, ""};
    const std::optional<SystemFailure> failed = flush_with(sys::fsync, fd);
    // `failed` already holds its copy of errno, so closing cannot overwrite the flush's error.
    sys::close(fd);
    return failed;
}

}  // namespace korvel::store
