// The log side of one run: loading a full log, the consolidation alone (the
// full walk and the walk an update takes), the text of the new log formatted
// and copied, the plan of an update, a whole update as the tool makes it
// (plan, write, rotate, apply) in a directory kept in memory, where fsync
// costs nothing, and the figures a graph's key and the daily export take
// from a full log.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "consolidate.h"
#include "log/daily_totals.h"
#include "log/interval_average.h"
#include "log/load.h"
#include "log/log_writer.h"
#include "log/layout.h"
#include "log/span_percentile.h"
#include "log/span_totals.h"
#include "log/update.h"

namespace korvel::bench {

namespace {

// The sample every benchmark's update brings: counters and the time kNow.
constexpr const char* kSampleIn = "1234567890123";
constexpr const char* kSampleOut = "987654321098";

// The rows of the new log an update at kNow makes of `log`, its newest
// values kept.
std::vector<log::Row> rows_updated_at_now(const log::Log& log) {
    log::Row newest = log.row(0);
    newest.time = kNow;
    log::AveragingNotes notes;
    return log::consolidate(log, newest, notes);
}

void BM_LoadFullLog(benchmark::State& state) {
    for (auto _ : state) {
        log::Log log;
        std::vector<log::LoadNotice> notices;
        benchmark::DoNotOptimize(log::load_file(log, AT_FDCWD, full_log_path(), notices));
        benchmark::DoNotOptimize(log.valid_rows());
    }
}
BENCHMARK(BM_LoadFullLog);

// The full log with one row's line taken out: no longer in an update's
// layout, so an update walks it in full.
log::Log load_cut_log() {
    std::FILE* f = std::fopen(full_log_path().c_str(), "r");
    std::string text;
    char buffer[65536];
    for (std::size_t n; f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        text.append(buffer, n);
    }
    if (f != nullptr) std::fclose(f);
    const std::size_t row = text.find('\n', text.size() / 2) + 1;
    text.erase(row, text.find('\n', row) + 1 - row);
    log::Log log;
    std::vector<log::LoadNotice> notices;
    if (log::parse_log(text, "cut.log", log, notices) != log::FileLoad::kLoaded ||
        log::has_update_layout(log)) {
        std::fprintf(stderr, "the cut log did not load out of an update's layout\n");
        std::exit(1);
    }
    return log;
}

// The eight averaging walks of one update over one cursor, rows kept in
// memory: what the consolidation costs without formatting or file work.
// The full walk averages every row again.
void BM_Consolidate(benchmark::State& state) {
    const log::Log log = load_full_log();
    log::Row newest = log.row(0);
    newest.time = kNow;
    std::size_t rows = 0;
    for (auto _ : state) {
        log::AveragingNotes notes;
        const std::vector<log::Row> out = log::consolidate(log, newest, notes);
        rows = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Consolidate);

// The walk an update takes: on the full log, an update's layout, it averages
// only the rows whose intervals changed; on the cut log (argument 1) it
// checks the layout and walks in full.
void BM_ConsolidateUpdate(benchmark::State& state) {
    const log::Log log = state.range(0) == 0 ? load_full_log() : load_cut_log();
    log::Row newest = log.row(0);
    newest.time = kNow;
    for (auto _ : state) {
        log::AveragingNotes notes;
        const std::vector<log::Row> out = log::consolidate_update(log, newest, notes);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["incremental"] = log::unchanged_rows_layout(log) ? 1 : 0;
}
BENCHMARK(BM_ConsolidateUpdate)->Arg(0)->Arg(1);

// The text of a full new log, every row formatted, in one buffer.
void BM_FormatLog(benchmark::State& state) {
    const log::Log log = load_full_log();
    const std::vector<log::Row> rows = rows_updated_at_now(log);
    for (auto _ : state) {
        const std::string text = log::format_log(kNow, kSampleIn, kSampleOut, rows);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_FormatLog);

// The same text as an update makes it: the lines of the rows it carries
// over copied from the text the log was loaded from, in that text's own
// storage, the rest formatted. The copy of the loaded log is not timed.
void BM_FormatLogCopying(benchmark::State& state) {
    const log::Log loaded = load_full_log();
    const std::vector<log::Row> rows = rows_updated_at_now(loaded);
    for (auto _ : state) {
        state.PauseTiming();
        log::Log log = loaded;
        state.ResumeTiming();
        const log::LogText text = log::rewrite_text(kNow, kSampleIn, kSampleOut, rows, log);
        benchmark::DoNotOptimize(text.storage.get());
    }
}
BENCHMARK(BM_FormatLogCopying);

log::NewSample sample_at_now() {
    log::NewSample sample;
    sample.time = kNow;
    sample.in = kSampleIn;
    sample.out = kSampleOut;
    sample.ceiling = 12500000;
    return sample;
}

// The compute of an update, no I/O: the rates, the consolidation and the new
// text, from the log as loaded (argument 1: the cut log, walked in full).
// The copy of the loaded log is not timed.
void BM_PlanUpdate(benchmark::State& state) {
    const log::Log loaded = state.range(0) == 0 ? load_full_log() : load_cut_log();
    const log::NewSample sample = sample_at_now();
    for (auto _ : state) {
        state.PauseTiming();
        log::Log log = loaded;
        state.ResumeTiming();
        log::UpdatePlan plan = log::plan_update(log, sample);
        benchmark::DoNotOptimize(plan.text.storage.get());
    }
}
BENCHMARK(BM_PlanUpdate)->Arg(0)->Arg(1);

// Each update starts from the log as loaded, the text it was read from
// included, and goes the way a run's one update goes: the plan, the durable
// replacement of the log with its rotation, the apply. The copy of the
// loaded log is not timed.
void BM_Update(benchmark::State& state) {
    const log::Log loaded = load_full_log();
    const log::NewSample sample = sample_at_now();
    const base::Target target{base::UniqueFd(AT_FDCWD), bench_base_name()};
    for (auto _ : state) {
        state.PauseTiming();
        log::Log log = loaded;
        state.ResumeTiming();
        log::UpdatePlan plan = log::plan_update(log, sample);
        plan.outcome.replaced = log::replace_log(target, plan.text.view(), 022);
        log::apply_update(log, plan, sample);
        benchmark::DoNotOptimize(log.rows().data());
    }
}
BENCHMARK(BM_Update);

// A graph's 95th percentile and totals over its span: a day graph's 400
// five-minute columns (Arg 300), a year graph's 400 days (Arg 86400).
void BM_SpanFigures(benchmark::State& state) {
    const log::Log log = load_full_log();
    const auto step = static_cast<int32_t>(state.range(0));
    const log::TimeSpan span = log::graph_span(kNow / step * step, 400, step);
    for (auto _ : state) {
        benchmark::DoNotOptimize(log::span_percentile_95(log, span, log::PercentileMode::kSum));
        benchmark::DoNotOptimize(log::span_totals(log, span));
    }
}
BENCHMARK(BM_SpanFigures)->Arg(300)->Arg(86400);

// The days of a full log in a zone with summer time, as daily exports them.
void BM_DailyTotals(benchmark::State& state) {
    const log::Log log = load_full_log();
    std::size_t days = 0;
    for (auto _ : state) {
        const log::DailyTotals totals = log::daily_totals(log, "Europe/Berlin");
        days = totals.days.size();
        benchmark::DoNotOptimize(totals.days.data());
    }
    state.counters["days"] = static_cast<double>(days);
}
BENCHMARK(BM_DailyTotals);

}  // namespace

}  // namespace korvel::bench
