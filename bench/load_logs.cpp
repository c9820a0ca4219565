// load_logs FILE...: loads each log as a run would, nothing else, so that
// bench/run can set the loader's cost beside plain reading of the same files
// (cat to /dev/null). Fails when a file does not load cleanly.
#include <cstdio>
#include <string>
#include <vector>

#include "log/history.h"
#include "log/load.h"

int main(int argc, char** argv) {
    long rows = 0;
    for (int i = 1; i < argc; ++i) {
        korvel::log::Log log;
        std::vector<korvel::log::LoadNotice> notices;
        if (korvel::log::load_file(log, AT_FDCWD, argv[i], notices) != korvel::log::FileLoad::kLoaded ||
            !notices.empty()) {
            std::fprintf(stderr, "load_logs: %s does not load cleanly\n", argv[i]);
            return 1;
        }
        rows += log.valid_rows();
    }
    // The count keeps the loads from being optimised away and shows they ran.
    std::printf("%ld rows\n", rows);
    return 0;
}
