// What a reader of a journalled target does beyond today's run: read its
// journal and apply the pending records to the full log, by the rows alone
// as a reader does and by the update's whole plan as a fold does, so the
// two costs stand side by side.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_fixture.h"
#include "log/journal_text.h"
#include "log/pending_samples.h"
#include "log/update.h"

namespace korvel::bench {

namespace {

// A journal of the full log holding `count` records, five minutes apart.
std::string journal_of_full_log(const log::Log& loaded, int count) {
    log::JournalBase base;
    base.earliest = log::earliest_sample_time(loaded);
    base.line_one = loaded.newest_sample();
    std::string text = log::header_line(base);
    for (int i = 0; i < count; ++i) {
        log::JournalRecord record;
        record.sample.time = kNow + 300 * i;
        record.sample.in = std::to_string(1234567890123 + 30000 * i);
        record.sample.out = "987654321098";
        record.sample.ceiling = 12500000;
        text += log::record_line(record);
    }
    return text;
}

// The journal read (first argument: the records in it) and applied to the
// full log as loaded: by the rows alone, as a reader applies them, or
// (second argument 1) by the update's whole plan, text included, as a fold
// does. The copy of the loaded log is not timed.
void BM_ApplyPending(benchmark::State& state) {
    const log::Log loaded = load_full_log();
    const std::string journal = journal_of_full_log(loaded, static_cast<int>(state.range(0)));
    const bool by_plan = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        log::Log log = loaded;
        state.ResumeTiming();
        const log::JournalRead read = log::read_journal(journal);
        if (by_plan) {
            for (const log::JournalRecord& record : read.records) {
                log::UpdatePlan plan = log::plan_record(log, record);
                log::apply_record(log, plan, record);
            }
        } else {
            benchmark::DoNotOptimize(log::apply_pending(log, read.records).applied);
        }
        benchmark::DoNotOptimize(log.rows().data());
    }
}
BENCHMARK(BM_ApplyPending)->ArgNames({"records", "by_plan"})->ArgsProduct({{1, 12}, {0, 1}});

}  // namespace

}  // namespace korvel::bench
