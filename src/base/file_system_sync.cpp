// The kernel's version is read from uname: syncfs returns the errors of the
// writeback it waited for only since 5.8. The tests' build made with
// KORVEL_FAILING_SYNC fails every flush here, as a disk that lost the
// writes would, to show what a group does then.
#include "base/file_system_sync.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvel::base {

namespace {

constexpr int kFirstReportingMajor = 5;
constexpr int kFirstReportingMinor = 8;

SystemFailure fsync_failure(int error) { return SystemFailure{Step::kFsync, error, ""}; }

}  // namespace

bool file_system_sync_reports_errors() {
    utsname name {};
    if (::uname(&name) != 0) return false;
    int major = 0, minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > kFirstReportingMajor ||
           (major == kFirstReportingMajor && minor >= kFirstReportingMinor);
}

std::optional<SystemFailure> sync_file_system(int fd) {
#ifdef KORVEL_FAILING_SYNC
    (void)fd;
    return fsync_failure(EIO);
#else
    if (::syncfs(fd) != 0) return fsync_failure(errno);
    return std::nullopt;
#endif
}

std::optional<SystemFailure> sync_file_data(int fd) {
#ifdef KORVEL_FAILING_SYNC
    (void)fd;
    return fsync_failure(EIO);
#else
    if (::fdatasync(fd) != 0) return fsync_failure(errno);
    return std::nullopt;
#endif
}

std::optional<SystemFailure> sync_directory(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SystemFailure{Step::kOpen, errno, ""};
#ifdef KORVEL_FAILING_SYNC
    const int failed = EIO;
#else
    const int failed = ::fsync(fd) != 0 ? errno : 0;
#endif
    ::close(fd);
    if (failed != 0) return fsync_failure(failed);
    return std::nullopt;
}

}  // namespace korvel::base
