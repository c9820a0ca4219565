// One update command in two steps: a plan (the new sample becomes two
// rates, the history is re-averaged into its four tiers and the new log's
// text is made, all in memory) and, once the caller has written that text
// by either form of store/log_replacement, the apply that makes memory the
// history just written. The outcome says what happened; the caller reports it.
// Nothing is shared: any thread may update its own Log.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log/history.h"
#include "log/interval_average.h"
#include "log/log_writer.h"
#include "log/new_sample.h"
#include "store/log_replacement.h"
#include "store/target.h"

namespace korvel::log {

struct UpdateOutcome {
    enum Status {
        kWritten,       // the new log is in place (or staged) and in memory
        kTimeWarp,      // refused: older than `log_time`; nothing changed
        kBadCounter,    // refused: `bad_counter` is no decimal integer; nothing changed
        kOutOfMemory,   // no memory for the new rows or text
        kNotReplaced,   // the new log could not be written (`replaced` says why);
                        // log and backup untouched
    };
    Status status = kWritten;
    int64_t log_time = 0;
    std::string bad_counter;
    AveragingNotes averaging;  // the consolidation's, in order
    // What writing the new log gave: kWritten, its failed rotation steps
    // (none yet when staged); kNotReplaced, its failure.
    store::ReplaceOutcome replaced;
};

// The earliest time a sample may have: an update refuses an older one as a
// time warp. The newer of line 1's time and row 0's, which can be the newer
// when a log without rows got fresh rows at load time.
int64_t earliest_sample_time(const Log& log);

// What an update will write, made without any I/O.
struct UpdatePlan {
    // kWritten once planned (nothing is written yet), else why not.
    UpdateOutcome outcome;
    std::vector<Row> rows;  // the new history
    LogText text;           // the new log's text
};

// Checks the sample and makes the new rows and text from `log`, whose kept
// text the text takes over; the rows are left as they were.
UpdatePlan plan_update(Log& log, const NewSample& sample);

// After the plan's text was written: the rows just written become the
// loaded history, as after a load. Amounts and gauges are differences
// already: memory keeps "0" as the previous counters, where the file keeps
// the words as given.
void apply_update(Log& log, UpdatePlan& plan, const NewSample& sample);

// The one-shot form: plans, replaces the target's log durably, applies.
// After kWritten, memory equals what the next run would load from the file,
// but for an amount or gauge as apply_update says.
UpdateOutcome update(Log& log, const store::Target& target, const NewSample& sample, mode_t umask);

}  // namespace korvel::log
