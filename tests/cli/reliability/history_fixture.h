// A target with two years of varied history, and a reader of written logs
// that knows only the text format, so the reliability tests judge a log
// without trusting the loader they are testing.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_run.h"

namespace korvel::testing {

// Line 1's time in the seeded log; a multiple of 86400 so that every tier
// starts aligned, as in a log the tool wrote at midnight.
constexpr int64_t kSeedTime = 1700006400;
constexpr int64_t kSampleStep = 300;

// Counters of the sample taken at time t: a steady climb with a daily
// swing, so consecutive samples give plausible, changing rates.
inline std::string counter_at(int64_t t, int64_t base) {
    const int64_t s = t - kSeedTime + 86400;
    return std::to_string(base + s * 1200 + (s % 86400) * (s % 86400) / 86400);
}

// Line 1 and the 2532 rows of a full log in the tool's tier layout.
inline std::string seeded_log() {
    std::ostringstream log;
    log << kSeedTime << ' ' << counter_at(kSeedTime, 1000000) << ' '
        << counter_at(kSeedTime, 5000000) << '\n';
    const struct {
        int rows;
        int64_t step;
    } tiers[] = {{600, 300}, {600, 1800}, {600, 7200}, {732, 86400}};
    int64_t t = kSeedTime;
    int64_t k = 0;
    for (const auto& tier : tiers) {
        for (int i = 0; i < tier.rows; ++i, ++k) {
            const int64_t in = 1000 + (k * 7919) % 5000;
            const int64_t out = 3000 + (k * 104729) % 9000;
            log << t << ' ' << in << ' ' << out << ' ' << in + k % 700 << ' ' << out + k % 300
                << '\n';
            t -= tier.step;
        }
    }
    return log.str();
}

// A billing store of the seeded log's month, counted to ten minutes before
// line 1's sample, so the next update settles rows into it.
inline std::string seeded_store() {
    const std::string counted = std::to_string(kSeedTime - 600);
    return "korvel-bill 1\nzone UTC\nstart " + counted + "\ncounted " + counted +
           "\nmonth 2023-11 1698796800 1701388800 0 0 0 0\nin\nout\nmax\nsum\n";
}

// Writes <dir>/target.log and, as its backup, the same text in target.old.
inline void seed_target(const TempDir& dir) {
    write_file(dir.file("target.log"), seeded_log());
    write_file(dir.file("target.old"), seeded_log());
}

// Words of an update of `target` at time t with the counters of that time.
inline std::vector<std::string> update_words(const TempDir& dir, int64_t t) {
    return {
        dir.path,  "target", std::to_string(t), "u", counter_at(t, 1000000), counter_at(t, 5000000),
        "12500000"};
}

struct LogShape {
    bool well_formed = false;  // line 1 has three fields; every row five integers
    bool ordered = false;      // row times never rise, and none above line 1
    int64_t line1_time = 0;
    std::string line1;
    int rows = 0;
    int64_t newest_row_time = 0;
};

// Reads a log as text: what a writer left, judged by the format alone.
inline LogShape shape_of(const std::string& text) {
    LogShape s;
    std::istringstream in(text);
    if (!std::getline(in, s.line1) || text.empty() || text.back() != '\n') return s;
    std::istringstream first(s.line1);
    std::string a, b, extra;
    if (!(first >> s.line1_time >> a >> b) || (first >> extra)) return s;
    s.ordered = true;
    int64_t bound = s.line1_time;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int64_t v[5];
        if (!(row >> v[0] >> v[1] >> v[2] >> v[3] >> v[4]) || (row >> extra)) return s;
        if (s.rows == 0) s.newest_row_time = v[0];
        if (v[0] > bound) s.ordered = false;
        bound = v[0];
        ++s.rows;
    }
    s.well_formed = true;
    return s;
}

}  // namespace korvel::testing
