// Entry point of the in-process benchmarks: sets up the scratch directory and
// the full log once, so every case measures only its own piece of a run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench_fixture.h"
#include "log/load.h"
#include "synthetic_log.h"

namespace korvel::bench {

namespace {

std::string make_scratch_dir() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

std::string g_dir;
std::string g_log;

}  // namespace

const std::string& scratch_dir() { return g_dir; }
const std::string& full_log_path() { return g_log; }

const std::string& bench_base_name() {
    static const std::string name = "target";
    return name;
}

log::Log load_full_log() {
    log::Log log;
    std::vector<log::LoadNotice> notices;
    if (log::load_file(log, AT_FDCWD, g_log, notices) != log::FileLoad::kLoaded) {
        std::fprintf(stderr, "cannot load %s\n", g_log.c_str());
        std::exit(1);
    }
    return log;
}

}  // namespace korvel::bench

int main(int argc, char** argv) {
    using namespace korvel::bench;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    g_dir = make_scratch_dir();
    g_log = g_dir + "/target.log";
    std::FILE* f = std::fopen(g_log.c_str(), "w");
    if (f == nullptr || write_synthetic_log(f, kNewest) != 0 || std::fclose(f) != 0) {
        std::perror(g_log.c_str());
        return 1;
    }
    // A backup in place, as in steady operation: the update's rotation then
    // writes no warning into the benchmark output.
    std::filesystem::copy_file(g_log, g_dir + "/target.old");
    if (::chdir(g_dir.c_str()) != 0) return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
