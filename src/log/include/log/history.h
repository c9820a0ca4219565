// The traffic history of one target as the log file holds it: rows newest
// first, each the average and peak rates over the interval ending at its
// time, and the newest raw sample that the next update subtracts from.
// Times are signed 64-bit seconds so the tool keeps working after 2038.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::log {

// One history row. It covers the seconds after the next (older) row's time
// up to its own time.
struct Row {
    int64_t time = 0;  // end of the row's interval (inclusive)
    int64_t in = 0;    // average rates over the interval
    int64_t out = 0;
    int64_t in_peak = 0;  // largest rates within it
    int64_t out_peak = 0;
};

// The newest raw sample, line 1 of the log: the counters stay decimal text,
// so counters of any width survive exactly. A first character 'x' in `in`
// marks a fresh history, which has no real sample to subtract from.
struct RawSample {
    int64_t time = 0;
    std::string in;
    std::string out;
};

// Zero rows that always follow the valid ones: the averaging reads two rows
// past the oldest, and their time 0 lets that row reach back to the epoch.
constexpr int kLookAheadRows = 2;

// The storage starts with and grows by this many rows, plus one.
constexpr int kRowsPerGrowth = 2542;

// A loaded log. At least kLookAheadRows zero rows follow the valid ones;
// nothing reads the storage beyond them.
struct Log {
    std::vector<Row> rows = std::vector<Row>(kRowsPerGrowth + 1);
    int valid_rows = 0;
    RawSample newest_sample;
};

}  // namespace korvel::log
