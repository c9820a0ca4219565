// Entry point: the only place where a fatal error becomes an exit status,
// and where the process is made safe to run before anything is opened.
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "korvel/driver.h"
#include "korvel/fatal.h"

namespace {

// A run started with a standard descriptor closed would hand that number to
// the first file it opens: the summary lines would go into the lock file.
// Each closed one is opened on /dev/null read-only, so writing to it fails.
bool open_closed_standard_descriptors(const char* program) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", O_RDONLY);
        if (got == fd) continue;
        const int error = got < 0 ? errno : EBADF;
        std::fprintf(stderr, "Korvel ERROR: %s can't open /dev/null: %s\n", program,
                     std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!open_closed_standard_descriptors(argc > 0 ? argv[0] : "korvel")) return 1;
    // A file-size limit then makes a write fail with EFBIG, which the run
    // reports and cleans up after, instead of killing it mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return korvel::run(std::vector<std::string>(argv, argv + argc));
    } catch (const korvel::Fatal& f) {
        return f.status;
    } catch (const std::bad_alloc&) {
        // Every planned allocation failure has its own message; this is the
        // net under the rest, so the run still fails with status 1.
        std::fputs("Korvel ERROR: Out of memory\n", stderr);
        return 1;
    }
}
