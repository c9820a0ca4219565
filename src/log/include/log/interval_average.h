// The one averaging walk shared by the consolidation and the graph renderer:
// the time-weighted mean and the peaks of the history over an interval of
// given length, with a cursor that only moves towards older rows, so a walk
// over consecutive intervals is one pass over the history. Each walk has its
// own cursor: threads may walk one unchanging Log at once.
#pragma once

#include <cstdint>
#include <vector>

#include "log/history.h"

namespace korvel::log {

// Caller-owned state of one walk. Set `end` and cursor = 0 before the first
// interval; each call sets `start` and the results and advances the cursor.
struct IntervalWalk {
    int64_t end = 0;    // input: end of the interval (inclusive)
    int64_t start = 0;  // end - seconds: start of the interval (exclusive)
    int cursor = 0;     // the row the walk has reached
    double in_mean = 0;  // time-weighted means
    double out_mean = 0;
    int64_t in_peak = 0;  // peaks of the rows visited
    int64_t out_peak = 0;
    int64_t covered_seconds = 0;  // of the interval, by the rows
    bool copied_row = false;      // one row matched the interval and was copied
};

// How an interval was covered; the last two are diagnostics for the caller.
enum class Coverage {
    kCovered,
    kReadAhead,  // no row covers the interval's end: all results 0
    kMismatch,   // the rows covered covered_seconds, not the whole interval
};

// Averages the interval of `seconds` ending at walk.end. Reads no further
// than the look-ahead the log keeps: the cursor never passes valid_rows.
Coverage average_interval(const Log& log, IntervalWalk& walk, int64_t seconds);

// A diagnostic of the averaging, in the order it occurred; a run of equal
// ones is kept once with its count.
struct AveragingNote {
    Coverage coverage = Coverage::kReadAhead;
    int64_t covered_seconds = 0;  // kMismatch
    int64_t repeats = 1;
};
using AveragingNotes = std::vector<AveragingNote>;

// Appends what an average_interval call returned, if it is a diagnostic.
inline void record(AveragingNotes& notes, Coverage coverage, int64_t covered_seconds) {
    if (coverage == Coverage::kCovered) return;
    if (!notes.empty() && notes.back().coverage == coverage &&
        notes.back().covered_seconds == covered_seconds) {
        ++notes.back().repeats;
        return;
    }
    notes.push_back({coverage, covered_seconds, 1});
}

}  // namespace korvel::log
