// Entry point: the only place where the process ends, and where it is made
// safe to run before anything is opened.
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "base/sys.h"
#include "korvel/driver.h"
#include "korvel/report.h"
#include "korvel/run_context.h"

namespace {

// A run started with a standard descriptor closed would hand that number to
// the first file it opens: the summary lines would go into the lock file.
// Each closed one is opened on /dev/null read-only, so writing to it fails.
// Returns 0, or the errno when /dev/null cannot take a closed one's place.
int open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (korvel::base::sys::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = korvel::base::sys::open("/dev/null", O_RDONLY);
        if (got == fd) continue;
        return got < 0 ? errno : EBADF;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "korvel";
    // Nothing is opened here: the environment and the umask are read once.
    korvel::RunContext context = korvel::process_context();
    if (const int error = open_closed_standard_descriptors()) {
        return korvel::report_no_dev_null(context, program, error);
    }
    // A file-size limit then makes a write fail with EFBIG, which the run
    // reports and cleans up after, instead of killing it mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    // Likewise a standard output whose reader has gone: the write fails with
    // EPIPE and the run says it could not write the summary lines, instead
    // of dying silently with later commands skipped.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return korvel::run(context, std::vector<std::string>(argv, argv + argc));
    } catch (const std::bad_alloc&) {
        // Every planned allocation failure has its own message; this is the
        // net under the rest, so the run still fails with status 1.
        return korvel::report_out_of_memory(context);
    }
}
