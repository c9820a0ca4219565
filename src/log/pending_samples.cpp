// A record is applied by the update's own plan and apply. What a separate
// run would differ in is the previous counters: it loads the words line 1
// holds, where the run that recorded an update after an amount or gauge
// held "0". The record says which, and the newest sample is set to it for
// the plan and back to the words after, as the log's line 1 would be.
#include "log/pending_samples.h"

#include <utility>

#include "log/counter_difference.h"
#include "log/journal_text.h"
#include "log/replay.h"

namespace korvel::log {

bool fold_due(std::size_t pending) { return pending >= kFoldThreshold; }

std::optional<JournalBase> base_of_log(std::string_view text, const Log& loaded,
                                       const LogSeal& seal) {
    const RawSample& line_one = loaded.newest_sample();
    if (!is_counter_text(line_one.in) || !is_counter_text(line_one.out)) return std::nullopt;
    return JournalBase{text.size(), journal_crc(text), earliest_sample_time(loaded), line_one,
                       seal};
}

bool seal_holds(const JournalBase& named, const LogSeal& now) {
    return named.seal != LogSeal{} && named.seal == now;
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
    if (!record.previous_counters_zero) return plan_update(log, record.sample);
    RawSample written = log.newest_sample();
    log.set_newest_sample(RawSample{written.time, "0", "0"});
    UpdatePlan plan = plan_update(log, record.sample);
    log.set_newest_sample(std::move(written));
    return plan;
}

void apply_record(Log& log, UpdatePlan& plan, const JournalRecord& record) {
    apply_update(log, plan, record.sample);
    log.set_newest_sample(RawSample{record.sample.time, record.sample.in, record.sample.out});
}

PendingApply apply_pending(Log& log, std::span<const JournalRecord> records) {
    PendingApply result;
    for (const JournalRecord& record : records) {
        if (!is_replay(log.newest_sample(), record.sample)) {
            UpdatePlan plan = plan_record(log, record);
            if (plan.outcome.status != UpdateOutcome::kWritten) {
                result.outcome = std::move(plan.outcome);
                return result;
            }
            apply_record(log, plan, record);
        }
        ++result.applied;
    }
    return result;
}

}  // namespace korvel::log
