// The descriptor is deliberately never closed: the kernel drops the lock when
// the process ends, however it ends, and the file itself is never removed
// (removing it would let two runs lock two different files).
#include "korvel/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace korvel {

void lock_target(const std::string& router) {
    const std::string name = router + ".lock";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

}  // namespace korvel
