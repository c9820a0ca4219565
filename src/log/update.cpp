// The sample is checked before anything is touched (time, then counter
// words); memory is changed only after the new log is written, and then to
// what was written, which is what the next run would load: the rows exactly,
// the sample's counters but for amounts and gauges, kept as "0".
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

UpdateOutcome update(Log& log, const std::string& base_name, const NewSample& sample) {
    UpdateOutcome outcome;
    // A sample before row 0 would write rows out of order.
    const int64_t log_time = earliest_sample_time(log);
    if (sample.time < log_time) {
        outcome.status = UpdateOutcome::kTimeWarp;
        outcome.log_time = log_time;
        return outcome;
    }
    if (const std::string* bad = bad_counter(sample)) {
        outcome.status = UpdateOutcome::kBadCounter;
        outcome.bad_counter = *bad;
        return outcome;
    }

    const Rates rates = compute_rates(sample, log.newest_sample(), log.row(0));
    const Row newest{sample.time, rates.in, rates.out, rates.in, rates.out};

    // The new rows and the text of the new log: the only allocations that
    // grow with the history, so running out of memory is reported here.
    std::vector<Row> rows;
    LogText text;
    try {
        rows = consolidate(log, newest, outcome.averaging);
        text = rewrite_text(sample.time, sample.in, sample.out, rows, log);
    } catch (const std::bad_alloc&) {
        outcome.status = UpdateOutcome::kOutOfMemory;
        return outcome;
    }

    outcome.replaced = replace_log(base_name, text.view());
    if (outcome.replaced.status != ReplaceOutcome::kReplaced) {
        outcome.status = UpdateOutcome::kNotReplaced;
        return outcome;
    }

    // The rows just written become the loaded history, as after a load.
    // Amounts and gauges are differences already: the next one subtracts 0,
    // where the file keeps the words as given.
    const bool amounts = sample.kind == CounterKind::kAmount || sample.kind == CounterKind::kGauge;
    log.replace(std::move(rows),
                RawSample{sample.time, amounts ? "0" : sample.in, amounts ? "0" : sample.out});
    return outcome;
}

}  // namespace korvel::log
