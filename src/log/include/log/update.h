// One update command: a new sample becomes two rates, the history is
// re-averaged into its four tiers and the log is replaced durably. The
// outcome says what happened; the caller reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/history.h"
#include "log/interval_average.h"
#include "log/log_writer.h"

namespace korvel::log {

// What the counters of a sample count, chosen by the command letter.
enum class CounterKind {
    kCounter,    // u: ever-growing; the rate is the increase per second
    kAmount,     // a: the amount since the previous sample, per second
    kGauge,      // g: the value is the rate
    kPerHour,    // h: ever-growing; increase per hour
    kPerMinute,  // m: ever-growing; increase per minute
};

struct NewSample {
    int64_t time = 0;  // when it was taken: the time of the run
    std::string in;    // the raw counter words as given
    std::string out;
    int64_t ceiling = 0;  // the largest acceptable rate
    CounterKind kind = CounterKind::kCounter;
    bool zero_on_reject = false;  // a rejected rate is 0, not the newest stored rate
};

struct UpdateOutcome {
    enum Status {
        kWritten,       // the new log is in place and in memory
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
    // What writing the new log gave: kWritten, its failed rotation steps;
    // kNotReplaced, its failure.
    ReplaceOutcome replaced;
};

// The earliest time a sample may have: an update refuses an older one as a
// time warp. The newer of line 1's time and row 0's, which can be the newer
// when a log without rows got fresh rows at load time.
int64_t earliest_sample_time(const Log& log);

// Takes the sample into `log` and writes <base_name>.log. After kWritten,
// memory equals what the next run would load from the file, but for an
// amount or gauge: memory keeps "0" as the previous counters, the file the
// words as given.
UpdateOutcome update(Log& log, const std::string& base_name, const NewSample& sample);

}  // namespace korvel::log
