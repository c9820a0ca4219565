// The sample is checked before anything is touched (time, then counter
// words); memory is changed only after the new log is written, and then to
// what was written, which is what the next run would load: the rows exactly,
// the sample's counters but for amounts and gauges, kept as "0".
// `plan.text` is released at the apply, before the next command runs: a
// staged text lives on in its temporary file, not in memory.
#include "log/update.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "consolidate.h"
#include "log/counter_difference.h"
#include "log/log_writer.h"
#include "rates.h"

namespace korvel::log {

namespace {

// The storage never holds fewer than kRowsPerGrowth + 1 rows: room for the
// new rows and their look-ahead without growing.
static_assert(kMaxNewRows + kLookAheadRows <= kRowsPerGrowth + 1);

// The first of the two counter words that is no counter text, or null.
const std::string* bad_counter(const NewSample& sample) {
    if (!is_counter_text(sample.in)) return &sample.in;
    if (!is_counter_text(sample.out)) return &sample.out;
    return nullptr;
}

}  // namespace

int64_t earliest_sample_time(const Log& log) {
    return std::max(log.newest_sample().time, log.row(0).time);
}

UpdatePlan plan_update(Log& log, const NewSample& sample) {
    UpdatePlan plan;
    UpdateOutcome& outcome = plan.outcome;
    // A sample before row 0 would write rows out of order.
    const int64_t log_time = earliest_sample_time(log);
    if (sample.time < log_time) {
        outcome.status = UpdateOutcome::kTimeWarp;
        outcome.log_time = log_time;
        return plan;
    }
    if (const std::string* bad = bad_counter(sample)) {
        outcome.status = UpdateOutcome::kBadCounter;
        outcome.bad_counter = *bad;
        return plan;
    }

    const Rates rates = compute_rates(sample, log.newest_sample(), log.row(0));
    const Row newest{sample.time, rates.in, rates.out, rates.in, rates.out};

    // The new rows and the text of the new log: the only allocations that
    // grow with the history, so running out of memory is reported here.
    try {
        plan.rows = consolidate_update(log, newest, outcome.averaging);
        plan.text = rewrite_text(sample.time, sample.in, sample.out, plan.rows, log);
    } catch (const std::bad_alloc&) {
        outcome.status = UpdateOutcome::kOutOfMemory;
    }
    return plan;
}

void apply_update(Log& log, UpdatePlan& plan, const NewSample& sample) {
    const bool amounts = sample.kind == CounterKind::kAmount || sample.kind == CounterKind::kGauge;
    log.replace(std::move(plan.rows),
                RawSample{sample.time, amounts ? "0" : sample.in, amounts ? "0" : sample.out});
    plan.text = LogText{};
}

UpdateOutcome update(Log& log, const store::Target& target, const NewSample& sample, mode_t umask) {
    UpdatePlan plan = plan_update(log, sample);
    if (plan.outcome.status != UpdateOutcome::kWritten) return std::move(plan.outcome);
    plan.outcome.replaced = store::replace_log(target, plan.text.view(), umask);
    if (plan.outcome.replaced.status != store::ReplaceOutcome::kReplaced) {
        plan.outcome.status = UpdateOutcome::kNotReplaced;
        return std::move(plan.outcome);
    }
    apply_update(log, plan, sample);
    return std::move(plan.outcome);
}

}  // namespace korvel::log
