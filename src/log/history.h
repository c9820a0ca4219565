// The in-memory traffic log: history rows newest first, the newest raw sample,
// and who is asking (program and target name, which every message carries).
// Times are signed 64-bit seconds so the tool keeps working after 2038.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// One history row. In the graph renderer the same record holds pixel
// heights (in, out, percent, inmax, outmax) and grid-mark flags (time).
struct HISTORY {
    int64_t time = 0;  // end of the row's interval (inclusive)
    int64_t in = 0;
    int64_t out = 0;
    int64_t percent = 0;  // never stored in the log file
    int64_t inmax = 0;
    int64_t outmax = 0;
};

// The newest raw sample: counters stay decimal text so any width survives.
// A first character 'x' in `in` marks a fresh history with no real sample.
struct LAST {
    int64_t time = 0;
    std::string in;
    std::string out;
};

// Rows the history storage grows by; also its starting capacity.
constexpr int kMhStep = 2542;

// The loaded log. `history` always holds Mh + 1 rows; the rows at histvalid
// and histvalid + 1 are zero (time 0), which lets the oldest loaded row reach
// back to the epoch when the averaging reads its two rows of look-ahead.
struct Log {
    std::vector<HISTORY> history = std::vector<HISTORY>(kMhStep + 1);
    int Mh = kMhStep;
    int histvalid = 0;
    LAST last;
};

// Who runs and for which target: every message names one or both.
struct Target {
    std::string program;  // word 0 of the command line
    std::string router;   // the target's base name
};

}  // namespace korvel
