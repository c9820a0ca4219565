// The samples a journal holds for its log and not yet folded into it: which
// records still wait, given the log a reader loaded; whether a new sample
// may join them, by the rules and refusals an update has; and applying them
// in memory, in order, by the plan an update makes, so that a history with
// its pending records applied is the history separate updates would have
// written. Pure functions of values and a Log; any thread may use its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "log/history.h"
#include "log/journal_record.h"
#include "log/new_sample.h"
#include "log/update.h"

namespace korvel::log {

// Records that make a writing run fold them into the log: an hour of
// five-minute samples.
constexpr std::size_t kFoldThreshold = 12;

// Whether a journal holding `pending` records is due to be folded.
bool fold_due(std::size_t pending);

// What a journal's first line says of `text`, the whole text of a log,
// `loaded`, the history parsed from it, and the seal of its file. None when
// its line 1 holds no sample an update wrote (a journal extends only such a
// log).
std::optional<JournalBase> base_of_log(std::string_view text, const Log& loaded,
                                       const LogSeal& seal = {});

// Whether the log file, now `now` and `bytes` long, is as the journal's
// first line sealed it, so that its text is the one the line names without
// reading it. No seal kept (all 0) never matches.
bool seal_holds(const JournalBase& named, const LogSeal& now, std::size_t bytes);

// What a journal's records are to the log a reader loaded.
enum class PendingState {
    kPending,     // they extend this very log: apply them
    kFolded,      // the log is the one a fold of them wrote: they are in it already
    kAnotherLog,  // they extend some other log (an older one, one put in its
                  // place): they cannot apply to this one
};

// `named`: the journal's first line; `loaded`: base_of_log of the log that
// loaded (the log, or its backup). A journal without records has nothing
// pending whatever it names.
PendingState pending_state(const JournalBase& named, const JournalBase& loaded,
                           std::span<const JournalRecord> records);

// What the next sample is checked against: the newest sample as written and
// the earliest time it may take, from the journal's first line and its last
// record, and how many records wait.
struct SampleBound {
    RawSample written;
    int64_t earliest = 0;
    std::size_t pending = 0;
};

SampleBound sample_bound(const JournalBase& base, std::span<const JournalRecord> records);

// Whether a sample joins the journal, and if not, why not.
struct Admission {
    enum Status {
        kAppend,       // a new sample: record it
        kReplay,       // the newest sample again: already recorded, nothing to do
        kRefused,      // `refusal` says why, as an update says it
        kJournalFull,  // kMaxPendingRecords wait already: nothing recorded
    };
    Status status = kAppend;
    // kRefused: kTimeWarp with log_time, or kBadCounter with bad_counter.
    UpdateOutcome refusal;
};

// The update's checks in its order (a replay first, then the time, then
// the counter words), against the bound instead of a loaded history.
Admission admit_sample(const SampleBound& bound, const NewSample& sample);

// Plans the update `record` makes of `log` as the run that recorded it
// planned it; a refusal or a want of memory is the plan's outcome, as
// plan_update gives it, and leaves `log` as it was. A record that is the
// newest sample again (is_replay of the log's newest sample) is no update:
// the caller passes over it, as apply_pending does.
UpdatePlan plan_record(Log& log, const JournalRecord& record);

// After plan_record's kWritten: memory becomes the history that plan
// writes, and its newest sample the record's words as the log's line 1
// would hold them, so a later record plans as a separate run would.
void apply_record(Log& log, UpdatePlan& plan, const JournalRecord& record);

// Applies one record to `log` as a separate run would have, its rows only
// (the text is a fold's, by plan_record): afterwards log.rows() are the
// rows the update wrote, which a billing store counts. kWritten also for
// the newest sample again, which changes nothing; a refusal or a want of
// memory leaves `log` as it was.
UpdateOutcome apply_pending_record(Log& log, const JournalRecord& record);

// What applying a journal's records in order did.
struct PendingApply {
    std::size_t applied = 0;  // records applied, from the first
    // kWritten: all of them. Else the refusal or want of memory of record
    // `applied`, which no update of this history accepts: the records from
    // it on are not applied.
    UpdateOutcome outcome;
};

// Applies `records` to `log` in order by apply_pending_record, and memory
// then equals the log a fold of them writes. The averaging's notes are the
// fold's to tell; a reader keeps them to itself.
PendingApply apply_pending(Log& log, std::span<const JournalRecord> records);

}  // namespace korvel::log
