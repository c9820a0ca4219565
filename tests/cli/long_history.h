// A long history in the layout the tool writes (a newest row, then per tier
// an aligning row and its full-step rows: 300, 1800, 7200 and 86400
// seconds), and a plain reader of log files for comparing exports with them.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "written_rows.h"

namespace korvel::testing {

struct LogRow {
    int64_t time = 0, in = 0, out = 0, in_peak = 0, out_peak = 0;
};

struct LogFile {
    int64_t sample_time = 0;
    std::string sample_in, sample_out;
    std::vector<LogRow> rows;  // newest first, as in the file
};

// Line 1 then rows of five numbers; blank lines are not expected here.
inline LogFile read_log_text(const std::string& text) {
    LogFile f;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::istringstream(line) >> f.sample_time >> f.sample_in >> f.sample_out;
    while (std::getline(lines, line)) {
        LogRow r;
        std::istringstream(line) >> r.time >> r.in >> r.out >> r.in_peak >> r.out_peak;
        f.rows.push_back(r);
    }
    return f;
}

// Values differ from row to row and from field to field, so a row shifted
// or a column swapped in an export shows.
inline LogRow long_history_row(int64_t time, int index) {
    const int64_t v = 1000 + (static_cast<int64_t>(index) * 7919) % 100003;
    return {time, v, v * 3 + 1, v * 5 + 2, v * 7 + 3};
}

// `equal_time_pair` repeats one day-tier row's time, which a log may hold.
inline std::string long_history_text(int64_t newest, bool equal_time_pair = false) {
    std::vector<int64_t> times = written_row_times(newest);
    if (equal_time_pair) {
        const auto day_101 = times.end() - kWrittenCounts[3] + 100;  // the day tier's 101st row
        times.insert(day_101, *day_101);
    }
    std::ostringstream text;
    text << newest << " 1234567890123 987654321098\n";
    int index = 0;
    for (const int64_t t : times) {
        const LogRow r = long_history_row(t, index++);
        text << r.time << ' ' << r.in << ' ' << r.out << ' ' << r.in_peak << ' ' << r.out_peak
             << '\n';
    }
    return text.str();
}

}  // namespace korvel::testing
