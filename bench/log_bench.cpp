// The log side of one run: loading a full log, the consolidation alone, the
// text of the new log, and a whole update (average, write, rotate) in a
// directory kept in memory, where fsync costs nothing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_fixture.h"
#include "log/consolidate.h"
#include "log/log_writer.h"
#include "log/readfile.h"
#include "log/update.h"

namespace korvel::bench {

namespace {

void BM_LoadFullLog(benchmark::State& state) {
    const Target target = bench_target();
    for (auto _ : state) {
        Log log;
        benchmark::DoNotOptimize(readhist(log, target, full_log_path()));
        benchmark::DoNotOptimize(log.histvalid);
    }
}
BENCHMARK(BM_LoadFullLog);

// The eight averaging walks of one update over one cursor, rows kept in
// memory: what the consolidation costs without formatting or file work.
void BM_Consolidate(benchmark::State& state) {
    const Log log = load_full_log();
    HISTORY newest = log.history[0];
    newest.time = kNow;
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::vector<HISTORY> out = consolidate(log, newest);
        rows = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Consolidate);

// The text of a full new log, built in one buffer.
void BM_FormatLog(benchmark::State& state) {
    const Log log = load_full_log();
    HISTORY newest = log.history[0];
    newest.time = kNow;
    const std::vector<HISTORY> rows = consolidate(log, newest);
    for (auto _ : state) {
        const std::string text = format_log(kNow, "1234567890123", "987654321098", rows);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_FormatLog);

// Repeated at the same sample time, every update after the first does the
// steady-state work: the same averaging, formatting and rotation each time.
void BM_Update(benchmark::State& state) {
    Log log = load_full_log();
    const Target target = bench_target();
    for (auto _ : state) {
        update(log, target, kNow, 0, "1234567890123", "987654321098", 12500000, 0);
        benchmark::DoNotOptimize(log.history.data());
    }
}
BENCHMARK(BM_Update);

}  // namespace

}  // namespace korvel::bench
