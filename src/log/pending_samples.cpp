// A record is applied by the update's own steps. What a separate run would
// differ in is the previous counters: it loads the words line 1 holds,
// where the run that recorded an update after an amount or gauge held "0".
// The record says which, and after it line 1's words are the record's, as
// the file would hold them. A reader needs the rows alone: the new log's
// text, nine tenths of a plan's cost, is made only for a fold.
#include "log/pending_samples.h"

#include <new>
#include <utility>
#include <vector>

#include "consolidate.h"
#include "log/counter_difference.h"
#include "log/journal_text.h"
#include "log/replay.h"
#include "rates.h"

namespace korvel::log {

namespace {

// The previous counters the run that recorded `record` subtracted.
RawSample previous_of(const Log& log, const JournalRecord& record) {
    const RawSample& written = log.newest_sample();
    if (!record.previous_counters_zero) return written;
    return RawSample{written.time, "0", "0"};
}

}  // namespace

bool fold_due(std::size_t pending) { return pending >= kFoldThreshold; }

std::optional<JournalBase> base_of_log(std::string_view text, const Log& loaded,
                                       const LogSeal& seal) {
    const RawSample& line_one = loaded.newest_sample();
    if (!is_counter_text(line_one.in) || !is_counter_text(line_one.out)) return std::nullopt;
    return JournalBase{text.size(), journal_crc(text), earliest_sample_time(loaded), line_one,
                       seal};
}

bool seal_holds(const JournalBase& named, const LogSeal& now, std::size_t bytes) {
    return named.seal != LogSeal{} && named.seal == now && named.log_bytes == bytes;
}

PendingState pending_state(const JournalBase& named, const JournalBase& loaded,
                           std::span<const JournalRecord> records) {
    if (records.empty()) return PendingState::kFolded;
    if (named.log_bytes == loaded.log_bytes && named.log_crc == loaded.log_crc) {
        return PendingState::kPending;
    }
    // A fold writes its last record's sample as line 1, words as given.
    const NewSample& last = records.back().sample;
    const RawSample& line_one = loaded.line_one;
    if (line_one.time == last.time && line_one.in == last.in && line_one.out == last.out) {
        return PendingState::kFolded;
    }
    return PendingState::kAnotherLog;
}

SampleBound sample_bound(const JournalBase& base, std::span<const JournalRecord> records) {
    SampleBound bound{base.line_one, base.earliest, records.size()};
    if (!records.empty()) {
        // After an update, line 1 and row 0 both hold its time.
        const NewSample& last = records.back().sample;
        bound.written = RawSample{last.time, last.in, last.out};
        bound.earliest = last.time;
    }
    return bound;
}

Admission admit_sample(const SampleBound& bound, const NewSample& sample) {
    Admission admission;
    if (is_replay(bound.written, sample)) {
        admission.status = Admission::kReplay;
    } else if (sample.time < bound.earliest) {
        admission.status = Admission::kRefused;
        admission.refusal.status = UpdateOutcome::kTimeWarp;
        admission.refusal.log_time = bound.earliest;
    } else if (!is_counter_text(sample.in) || !is_counter_text(sample.out)) {
        admission.status = Admission::kRefused;
        admission.refusal.status = UpdateOutcome::kBadCounter;
        admission.refusal.bad_counter = is_counter_text(sample.in) ? sample.out : sample.in;
    } else if (bound.pending >= kMaxPendingRecords) {
        admission.status = Admission::kJournalFull;
    }
    return admission;
}

UpdatePlan plan_record(Log& log, const JournalRecord& record) {
    RawSample written = log.newest_sample();
    log.set_newest_sample(previous_of(log, record));
    UpdatePlan plan = plan_update(log, record.sample);
    log.set_newest_sample(std::move(written));
    return plan;
}

void apply_record(Log& log, UpdatePlan& plan, const JournalRecord& record) {
    apply_update(log, plan, record.sample);
    log.set_newest_sample(RawSample{record.sample.time, record.sample.in, record.sample.out});
}

UpdateOutcome apply_pending_record(Log& log, const JournalRecord& record) {
    const NewSample& sample = record.sample;
    // The update's own checks, against the history as it now stands.
    const SampleBound bound{log.newest_sample(), earliest_sample_time(log), 0};
    const Admission admission = admit_sample(bound, sample);
    if (admission.status == Admission::kRefused) return admission.refusal;
    UpdateOutcome outcome;
    if (admission.status != Admission::kAppend) return outcome;
    try {
        const Rates rates = compute_rates(sample, previous_of(log, record), log.row(0));
        const Row newest{sample.time, rates.in, rates.out, rates.in, rates.out};
        std::vector<Row> rows = consolidate_update(log, newest, outcome.averaging);
        log.replace(std::move(rows), RawSample{sample.time, sample.in, sample.out});
    } catch (const std::bad_alloc&) {
        outcome.status = UpdateOutcome::kOutOfMemory;
    }
    return outcome;
}

PendingApply apply_pending(Log& log, std::span<const JournalRecord> records) {
    PendingApply result;
    for (const JournalRecord& record : records) {
        UpdateOutcome outcome = apply_pending_record(log, record);
        if (outcome.status != UpdateOutcome::kWritten) {
            result.outcome = std::move(outcome);
            return result;
        }
        ++result.applied;
    }
    return result;
}

}  // namespace korvel::log
