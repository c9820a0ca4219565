// Whole log files through the loader. Whatever it accepts, an update must
// then rewrite into a log that loads back cleanly and equals what the update
// left in memory, so no input can leave a log the next run cannot read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "korvel/driver.h"
#include "korvel/fatal.h"
#include "log/history.h"
#include "log/readfile.h"
#include "log/update.h"

namespace {

using korvel::fuzz::require;

const korvel::Target kTarget{"korvel", "fuzz"};
std::string g_scratch;

bool write_whole(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

void check_storage(const korvel::Log& log) {
    require(log.history.size() == static_cast<size_t>(log.Mh) + 1, "storage is not Mh + 1 rows");
    require(log.histvalid >= 0 && static_cast<size_t>(log.histvalid) + 2 <= log.history.size(),
            "fewer than two rows of look-ahead after the loaded rows");
}

// Loads the file as a run does (readfile, which gives a log without rows
// fresh ones) and takes the next sample.
void check_rewrite(int64_t last_time) {
    // The next sample five minutes on (or at the same time at the end of
    // time), and never before the earliest sample time a run accepts.
    const int64_t NOW = std::max(
        korvel::kSampleTimeThreshold + 1,
        last_time <= std::numeric_limits<int64_t>::max() - 300 ? last_time + 300 : last_time);
    korvel::Log log;
    try {
        korvel::readfile(log, kTarget, NOW);
        korvel::update(log, kTarget, NOW, 0, "123456789", "987654321", 1000000000000, 0);
    } catch (const korvel::Fatal&) {
        korvel::fuzz::finding("update failed on a log that loaded");
    }
    require(exists("fuzz.old"), "the update did not replace the log");
    check_storage(log);

    korvel::Log back;
    require(korvel::readhist(back, kTarget, "fuzz.log") == 0, "the rewritten log does not load");
    require(back.last.time == NOW, "the rewritten log does not hold the new sample");
    require(back.histvalid == log.histvalid,
            "memory and file differ in row count after the update");
    for (int i = 0; i < back.histvalid; ++i) {
        const korvel::HISTORY& m = log.history[static_cast<size_t>(i)];
        const korvel::HISTORY& f = back.history[static_cast<size_t>(i)];
        if (m.time != f.time || m.in != f.in || m.out != f.out || m.inmax != f.inmax ||
            m.outmax != f.outmax) {
            std::fprintf(stderr,
                         "row %d: memory %lld %lld %lld %lld %lld, file %lld %lld %lld %lld %lld\n",
                         i, static_cast<long long>(m.time), static_cast<long long>(m.in),
                         static_cast<long long>(m.out), static_cast<long long>(m.inmax),
                         static_cast<long long>(m.outmax), static_cast<long long>(f.time),
                         static_cast<long long>(f.in), static_cast<long long>(f.out),
                         static_cast<long long>(f.inmax), static_cast<long long>(f.outmax));
            korvel::fuzz::finding("a row in memory differs from the file just written");
        }
    }
}

void check_input(const uint8_t* data, size_t size) {
    korvel::fuzz::empty_dir(".");
    require(write_whole("fuzz.log", data, size), "cannot write the input");

    korvel::Log log;
    const int result = korvel::readhist(log, kTarget, "fuzz.log");
    require(result >= 0 && result <= 2, "readhist result outside 0..2");
    check_storage(log);
    if (result != 0) return;
    const auto hv = static_cast<size_t>(log.histvalid);
    require(log.history[hv].time == 0 && log.history[hv + 1].time == 0,
            "the rows after the loaded ones are not zero");
    check_rewrite(log.last.time);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = korvel::fuzz::scratch_dir();
    return 0;
}

// The loader and the update name their files relative to the working
// directory, as the tool does after its chdir; the fuzzer's own paths are
// relative to where it started, so each input goes there and back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    require(home >= 0 && ::chdir(g_scratch.c_str()) == 0, "cannot enter the scratch directory");
    check_input(data, size);
    require(::fchdir(home) == 0 && ::close(home) == 0, "cannot return to the starting directory");
    return 0;
}
