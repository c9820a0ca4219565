// A small file system of the test's own, to fill: a tmpfs mounted in a mount
// namespace of the test process, which its children share and which goes
// away with them. Needs CAP_SYS_ADMIN; the callers skip without it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "korvel_run.h"

namespace korvel::testing {

// What could not be had, the call that refused it and errno's text.
inline std::string failed_call(const std::string& what, const char* call) {
    return what + " (" + call + ": " + std::strerror(errno) + ")";
}

// Puts a private tmpfs of `bytes` over `path`, seen by this process and its
// children only: it goes away with them, whatever happens to the test.
// Returns "" or the step that failed and why (a chroot or container without
// CAP_SYS_ADMIN refuses the first).
inline std::string private_tmpfs(const std::string& path, std::size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) return failed_call("no mount namespace of its own", "unshare");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed_call("its mounts cannot be made private", "mount");
    }
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        return failed_call("no tmpfs can be mounted", "mount");
    }
    return "";
}

// Fills the file system holding `dir` to the last byte but `spare`.
inline void fill_leaving(const TempDir& dir, const std::string& sub, std::size_t spare) {
    const std::string filler = dir.file(sub + "/filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, st.st_size - static_cast<off_t>(spare)), 0);
    ::close(fd);
}

}  // namespace korvel::testing
