// The daily exports through the built binary: on a dozen histories (every
// tier, zones east and west, the days summer time shortens and lengthens, a
// day without midnight, gaps in the samples, a history begun mid-day, rates
// at the int64 limits, rows of odd lengths and equal times) the daily CSV
// equals what Python makes of the same run's csv export, with zoneinfo's
// days and exact integers; daily-json holds the same days; and a name the
// export may not write is refused as every export's is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "korvel_run.h"
#include "long_history.h"
#include "program_run.h"

namespace korvel::testing {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The day totals of a csv export's rows, from the first row's day to the
// newest row's: each data row's seconds split at zoneinfo's midnights.
constexpr char kOracle[] = R"(
import csv, sys
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo
zone = ZoneInfo(sys.argv[2])
rows = list(csv.DictReader(open(sys.argv[1], newline='')))
def day_of(t):
    return datetime.fromtimestamp(t, zone).date()
def midnight(d):
    return int(datetime(d.year, d.month, d.day, tzinfo=zone).timestamp())
sums = {}
for r in rows:
    if r['seconds'] == '' or r['sampled'] != '1':
        continue
    end = int(r['time'])
    t = end - int(r['seconds'])
    while t < end:
        d = day_of(t)
        piece = min(end, midnight(d + timedelta(days=1))) - t
        s = sums.setdefault(d, [0, 0, 0])
        s[0] += int(r['in']) * piece
        s[1] += int(r['out']) * piece
        s[2] += piece
        t += piece
held = lambda v: max(-2**63, min(2**63 - 1, v))
print('day,in_bytes,out_bytes,seconds_covered,sampled')
d, last = day_of(int(rows[0]['time'])), day_of(int(rows[-1]['time']) - 1)
while d <= last:
    s = sums.get(d, [0, 0, 0])
    print(d.isoformat(), held(s[0]), held(s[1]), s[2], 1 if s[2] else 0, sep=',')
    d += timedelta(days=1)
)";

// daily-json's days as the CSV's lines, after checking the document's shape.
constexpr char kJsonLines[] = R"(
import json, sys
doc = json.load(open(sys.argv[1]))
assert list(doc) == ['target', 'zone', 'days'], list(doc)
print(doc['target'], doc['zone'])
print('day,in_bytes,out_bytes,seconds_covered,sampled')
keys = ['day', 'in_bytes', 'out_bytes', 'seconds_covered', 'sampled']
for d in doc['days']:
    assert list(d) == keys, d
    assert type(d['day']) is str and type(d['sampled']) is bool, d
    assert all(type(d[k]) is int for k in keys[1:4]), d
    print(d['day'], d['in_bytes'], d['out_bytes'], d['seconds_covered'], int(d['sampled']), sep=',')
)";

using Rates = std::function<std::pair<int64_t, int64_t>(int64_t time)>;

// Values that differ from row to row, as the long history's.
std::pair<int64_t, int64_t> varied(int64_t time) {
    const int64_t v = 1000 + (time / 300 * 7919) % 100003;
    return {v, v * 3 + 1};
}

// A log of rows `step` seconds apart from `newest` back to `oldest`.
std::string even_rows(int64_t oldest, int64_t newest, int64_t step, const Rates& rates = varied) {
    std::string text = std::to_string(newest) + " 1000 2000\n";
    for (int64_t t = newest; t >= oldest; t -= step) {
        const auto [in, out] = rates(t);
        text += std::to_string(t) + ' ' + std::to_string(in) + ' ' + std::to_string(out) + ' ' +
                std::to_string(in) + ' ' + std::to_string(out) + '\n';
    }
    return text;
}

// Arranges a target "t" in `dir`.
using Arrange = std::function<void(const TempDir& dir)>;

Arrange log_text(const std::string& text) {
    return [text](const TempDir& dir) { write_file(dir.file("t.log"), text); };
}

// A target's real samples from its first on: every five minutes for five
// hours from 2025-06-01 10:07 UTC, no sample for nine hours, then an hour
// more. The first day begins mid-day after the fresh history's zeros, and
// the gap is one row at the rate of the counters' difference over it.
void with_a_gap(const TempDir& dir) {
    int64_t t = 1748772420;
    int64_t counter = 5'000'000;
    for (int k = 0; k < 75; ++k) {
        t += k == 60 ? 9 * 3600 : 300;
        counter += 1000 + 37 * k;
        const Result r = run_korvel({dir.path, "t", std::to_string(t), "u", std::to_string(counter),
                                     std::to_string(counter * 2), "1000000000"});
        ASSERT_NE(r.status, 1) << r.err;
    }
}

struct Case {
    const char* why;
    const char* zone;
    Arrange arrange;
};

const std::vector<Case>& cases() {
    constexpr int64_t k2001 = 1000000000;
    static const std::vector<Case> all = {
        {"every tier, in UTC", "UTC", log_text(long_history_text(k2001))},
        {"every tier in Berlin: each daily row shared by two days", "Europe/Berlin",
         log_text(long_history_text(k2001))},
        {"every tier at +5:45: 2-hour rows shared too", "Asia/Kathmandu",
         log_text(long_history_text(k2001 + 1234))},
        {"five-minute rows over Berlin's 23-hour day", "Europe/Berlin",
         log_text(even_rows(1711670400, 1711972800, 300))},
        {"five-minute rows over Berlin's 25-hour day", "Europe/Berlin",
         log_text(even_rows(1729900800, 1730203200, 300))},
        {"30-minute rows over New York's 25-hour day", "America/New_York",
         log_text(even_rows(1730419200, 1730851200, 1800))},
        {"Lord Howe's day of 24.5 hours", "Australia/Lord_Howe",
         log_text(even_rows(1712275200, 1712620800, 300))},
        {"Sao Paulo's day that begins at 01:00", "America/Sao_Paulo",
         log_text(even_rows(1541116800, 1541462400, 600))},
        {"a gap of nine hours, begun mid-day, today up to the newest sample", "Europe/Berlin",
         with_a_gap},
        {"rates at the int64 limits: held there, and exact where they cancel", "UTC",
         log_text(even_rows(1700000000 / 86400 * 86400, 1700000000 / 86400 * 86400 + 3 * 86400,
                            3600,
                            [](int64_t t) {
                                const int64_t hour = t / 3600;
                                if (t / 86400 % 2 == 0) return std::pair{kMax, kMin};
                                return hour % 2 == 0 ? std::pair{kMax, kMax - 1}
                                                     : std::pair{-kMax, 5 - kMax};
                            }))},
        {"rows of odd lengths, equal times and a row over two midnights", "Europe/Berlin",
         log_text("1700000000 10 20\n"
                  "1700000000 500 7 500 7\n"
                  "1699999993 1 2 1 2\n"
                  "1699999993 9 9 9 9\n"
                  "1699990000 123 456 123 456\n"
                  "1699800000 77777 3 77777 3\n"
                  "1699799999 0 0 0 0\n"
                  "1699700000 40 50 40 50\n"
                  "1699600000 0 0 0 0\n")},
    };
    return all;
}

struct Exports {
    std::string csv, daily, daily_json;
};

Exports export_all(const Case& c, const TempDir& dir) {
    const Result r = run_korvel({dir.path, "t", "e", "csv", "c.csv", "e", "daily", "d.csv", "e",
                                 "daily-json", "d.json"},
                                {{"TZ", c.zone}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return {read_file(dir.file("c.csv")), read_file(dir.file("d.csv")),
            read_file(dir.file("d.json"))};
}

TEST(DailyExport, EqualsTheCsvRowsSummedByDay) {
    KORVEL_NEED_TOOL(python, "python3");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        c.arrange(dir);
        const Exports e = export_all(c, dir);
        const Result oracle = run_program({python, "-c", kOracle, dir.file("c.csv"), c.zone});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        EXPECT_EQ(e.daily, oracle.out);
        const Result json = run_program({python, "-c", kJsonLines, dir.file("d.json")});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.out, std::string("t ") + c.zone + "\n" + e.daily);
    }
}

// What the cases above claim, read off their lines: the days summer time
// changes, the gap, the limits, the odd rows.
TEST(DailyExport, DaysAsTheCasesClaim) {
    struct Claim {
        std::size_t index;  // into cases()
        std::string day;
        std::string figures;  // in_bytes,out_bytes,seconds_covered,sampled; "*" any bytes
    } const claims[] = {
        {3, "2024-03-31", "*,82800,1"},  // 23 hours
        {3, "2024-03-30", "*,86400,1"},
        {4, "2024-10-27", "*,90000,1"},  // 25 hours
        {5, "2024-11-03", "*,90000,1"},
        {6, "2024-04-07", "*,88200,1"},  // 24.5 hours
        {7, "2018-11-04", "*,82800,1"},  // from 01:00
        // Before the first sample: the fresh history's zeros alone.
        {8, "2025-05-31", "0,0,0,0"},
        // From the second sample at 12:10 (the first one's row has nothing to
        // subtract from), and up to the newest sample at 03:17, the gap's
        // row reaching over midnight.
        {8, "2025-06-01", "*,42600,1"},
        {8, "2025-06-02", "*,11820,1"},
        // Hours of +/-(2^63 - 1) cancel exactly; those that do not are held.
        {9, "2023-11-14", "0,-9223372036854775808,86400,1"},
        {9, "2023-11-15", "9223372036854775807,-9223372036854775808,86400,1"},
        // Begun at 08:06:40; a row of one second at 77777 among 123s.
        {10, "2023-11-10", "2288000,2860000,57200,1"},
        {10, "2023-11-12", "3767777,13680003,86400,1"},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(cases()[c.index].why);
        TempDir dir;
        cases()[c.index].arrange(dir);
        const std::string daily = export_all(cases()[c.index], dir).daily;
        const std::size_t at = daily.find("\n" + c.day + ",");
        ASSERT_NE(at, std::string::npos) << c.day << "\n" << daily;
        const std::size_t from = at + 1 + c.day.size() + 1;
        std::string figures = daily.substr(from, daily.find('\n', from) - from);
        if (c.figures.starts_with("*,")) {
            figures = "*" + figures.substr(figures.find(',', figures.find(',') + 1));
        }
        EXPECT_EQ(figures, c.figures) << c.day;
    }
}

// A TZ rule reckons the days as the named zone with the same rules does.
TEST(DailyExport, ATzRuleAsTheNamedZone) {
    TempDir dir;
    write_file(dir.file("t.log"), even_rows(1711670400, 1711972800, 300));
    const std::vector<std::string> words = {dir.path, "t", "e", "daily", "-"};
    const Result named = run_korvel(words, {{"TZ", "Europe/Berlin"}});
    const Result rule = run_korvel(words, {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}});
    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(rule.status, 0) << rule.err;
    EXPECT_EQ(rule.out, named.out);
    EXPECT_NE(named.out, run_korvel(words).out) << "UTC's days are others";
}

// A log made by hand may reach back millennia: the newest hundred years of
// days are written, and the rest said to be left out.
TEST(DailyExport, AtMostAHundredYears) {
    TempDir dir;
    // 2100-01-01 00:00 UTC back to the epoch: 47482 days, 5 a second all
    // through but for the first 1000 seconds' 7.
    write_file(dir.file("t.log"), "4102444800 1 2\n4102444800 5 5 5 5\n1000 7 7 7 7\n0 0 0 0 0\n");
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        const Result r = run_korvel({dir.path, "t", "e", json ? "daily-json" : "daily", "-"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err,
                  "Korvel WARNING: 10882 days of t left out: the daily export holds the newest "
                  "36600\n");
        // A line a day, and the header, or the document's first and last.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), json ? 36602 : 36601);
        for (const std::string day : {"1999-10-18", "2099-12-31"}) {
            const std::string line = json ? "{\"day\": \"" + day + "\", \"in_bytes\": 432000,"
                                          : "\n" + day + ",432000,432000,86400,1\n";
            EXPECT_NE(r.out.find(line), std::string::npos) << day;
        }
        EXPECT_EQ(r.out.find("1999-10-17"), std::string::npos);
    }
}

// The name an export is written to follows every export's rules: nothing is
// written where it may not be, and the run ends with status 1.
TEST(DailyExport, WhatStandsAtTheName) {
    const auto refused = [](const std::string& file, const std::string& reason) {
        return "korvel: " + reason + "\nKorvel Error: Can't open " + file + " for write\n";
    };
    struct Case {
        const char* why;
        const char* name;
        std::function<bool(const TempDir&)> arrange;  // false: cannot be made here
        std::string err;
    } const cases[] = {
        {"the target's own log", "t.log", [](const TempDir&) { return true; },
         refused("t.log", "one of the target's own files")},
        {"another account's link", "planted.csv",
         [](const TempDir& d) {
             write_file(d.file("victim"), "keep me\n");
             return ::geteuid() == 0 && ::symlink("victim", d.file("planted.csv").c_str()) == 0 &&
                    ::lchown(d.file("planted.csv").c_str(), 65534, 65534) == 0;
         },
         refused("planted.csv", "link owned by another account")},
        {"a directory", "dir.csv",
         [](const TempDir& d) { return ::mkdir(d.file("dir.csv").c_str(), 0755) == 0; },
         refused("dir.csv", "Is a directory")},
        {"a block device, made here", "disk.csv",
         [](const TempDir& d) {
             return ::mknod(d.file("disk.csv").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0;
         },
         refused("disk.csv", "not a regular file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir.file("t.log"), even_rows(1711670400, 1711972800, 300));
        if (!c.arrange(dir)) {
            std::printf("[ skipped  ] %s: cannot be made here\n", c.why);
            continue;
        }
        const std::string log = read_file(dir.file("t.log"));
        for (const char* format : {"daily", "daily-json"}) {
            const Result r =
                run_korvel({dir.path, "t", "e", format, c.name, "e", "daily", "after.csv"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_FALSE(file_exists(dir.file("after.csv")));
        }
        EXPECT_EQ(read_file(dir.file("t.log")), log);
        if (file_exists(dir.file("victim"))) {
            EXPECT_EQ(read_file(dir.file("victim")), "keep me\n");
        }
    }
}

}  // namespace
}  // namespace korvel::testing
