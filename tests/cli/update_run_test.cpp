// One update end to end through the binary: first-run warnings, the tier
// layout, several updates per run, refusals and the exit status they give,
// a failing write, and steady operation carrying old rows over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "korvel_run.h"

namespace korvel::log {
namespace {

using testing::Result;
using testing::TempDir;
using testing::file_exists;
using testing::read_file;
using testing::run_korvel;

const std::string kLoadWarnings =
    "Korvel WARNING: korvel could not read the primary log file for target\n"
    "Korvel WARNING: korvel The backup log file for target was invalid as well\n";
const std::string kRemoveWarning =
    "Korvel WARNING: korvel Can't remove target.old updating log file\n";
const std::string kRenameWarning =
    "Korvel WARNING: korvel Can't rename target.log to target.old updating log file\n";

Result korvel(const TempDir& dir, std::vector<std::string> words) {
    words.insert(words.begin(), {dir.path, "target"});
    return run_korvel(words);
}

// The first run makes a fresh history at 999999900 (1000000200 - 300); the
// second takes a real sample 300 s after it, 30000 and 60000 counts more.
void two_runs(const TempDir& dir) {
    ASSERT_EQ(korvel(dir, {"1000000200", "u", "1000", "2000", "1000000"}).status, 0);
    ASSERT_EQ(korvel(dir, {"1000000500", "u", "31000", "62000", "1000000"}).status, 0);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Update, FirstRunsWarnUntilLogAndBackupExist) {
    TempDir dir;
    const std::vector<std::string> sample{"u", "1000", "2000", "1000000"};
    const std::string runs[][2] = {
        {"1000000200", kLoadWarnings + kRemoveWarning + kRenameWarning},
        {"1000000500", kRemoveWarning},
        {"1000000800", ""},
        {"1000001100", ""},
    };
    for (const auto& [time, err] : runs) {
        SCOPED_TRACE(time);
        std::vector<std::string> words{time};
        words.insert(words.end(), sample.begin(), sample.end());
        const Result r = korvel(dir, words);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
    // A log written by the tool loads back without a word.
    const Result r = korvel(dir, {"1000001100"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Lines of one tier: an aligning row at `start` covering `aligning`
// seconds when that is not 0, then `rows` rows `step` apart, all zero.
void add_tier(std::string& text, int64_t start, int64_t aligning, int rows, int64_t step) {
    int64_t t = start;
    if (aligning != 0) {
        text += std::to_string(t) + " 0 0 0 0\n";
        t -= aligning;
    }
    for (int x = 0; x < rows; ++x, t -= step) text += std::to_string(t) + " 0 0 0 0\n";
}

TEST(Update, WritesTheTierLayout) {
    TempDir dir;
    two_runs(dir);
    // Line 1 the raw sample; the newest row its rates 100 and 200 (as
    // peaks too); then the tiers from the previous sample 1000000200,
    // a multiple of 300. 1000000200 - 599*300 = 999820500 is 1500 past a
    // multiple of 1800; 999819000 - 600*1800 = 998739000 is 5400 past one of
    // 7200; 998733600 - 600*7200 = 994413600 is 36000 past one of 86400.
    std::string expected = "1000000500 31000 62000\n1000000500 100 200 100 200\n";
    add_tier(expected, 1000000200, 0, 599, 300);
    add_tier(expected, 999820500, 1500, 600, 1800);
    add_tier(expected, 998739000, 5400, 600, 7200);
    add_tier(expected, 994413600, 36000, 732, 86400);
    EXPECT_EQ(read_file(dir.file("target.log")), expected);
    EXPECT_EQ(lines_of(expected).size(), 1u + 2535u);
}

TEST(Update, TwoUpdatesInOneRun) {
    struct Case {
        const char* why;
        std::vector<std::string> words;
        std::vector<std::string> head;  // first lines of the log
    };
    const Case cases[] = {
        {"same time: the second has period 0 and repeats 100/200; the first's row is now "
         "row 0 of the history and is copied as the 300 s up to 1000000500",
         {"1000000500", "u", "31000", "62000", "1000000", "u", "91000", "92000", "1000000"},
         {"1000000500 91000 92000", "1000000500 100 200 100 200", "1000000500 100 200 100 200",
          "1000000200 0 0 0 0"}},
        {"t 300 s later: the second subtracts the first's counters, 60000/300 and 30000/300",
         {"1000000500", "u", "31000", "62000", "1000000", "t", "1000000800", "u", "91000",
          "92000", "1000000"},
         {"1000000800 91000 92000", "1000000800 200 100 200 100", "1000000500 100 200 100 200",
          "1000000200 0 0 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        ASSERT_EQ(korvel(dir, {"1000000200", "u", "1000", "2000", "1000000"}).status, 0);
        const Result r = korvel(dir, c.words);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kRemoveWarning);  // second run: no backup yet, then one
        const std::vector<std::string> lines = lines_of(read_file(dir.file("target.log")));
        ASSERT_GE(lines.size(), c.head.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), c.head);
    }
}

// One update of a run: its kind's letter and the two counter words.
struct UpdateWords {
    const char* kind;
    const char* in;
    const char* out;
};

struct RunsCase {
    const char* why;
    std::vector<UpdateWords> steps;  // 300 s apart, from 1000000500
    // Empty when one run and separate runs write the same files; else the
    // newest row of the last update, in one run and in separate runs.
    std::string one_run_row;
    std::string apart_row;
};

// Memory after an update equals the file written, so a later update of
// the same run writes what a fresh run would. The one exception: after
// an amount or gauge, memory holds "0" as the previous counters where
// the file holds the words given, so an ever-growing kind next in the
// same run subtracts 0.
const RunsCase kRunsCases[] = {
    {"counters",
     {{"u", "31000", "62000"}, {"u", "43000", "62000"}, {"u", "61000", "92000"}}, "", ""},
    {"amounts", {{"a", "600", "900"}, {"a", "300", "300"}, {"a", "900", "600"}}, "", ""},
    {"gauges", {{"g", "5", "7"}, {"g", "9", "3"}, {"g", "2", "2"}}, "", ""},
    {"per hour",
     {{"h", "31000", "62000"}, {"h", "43000", "62000"}, {"h", "61000", "92000"}}, "", ""},
    {"per minute",
     {{"m", "31000", "62000"}, {"m", "43000", "62000"}, {"m", "61000", "92000"}}, "", ""},
    {"an amount after a counter subtracts nothing either way",
     {{"u", "31000", "62000"}, {"a", "600", "900"}}, "", ""},
    {"a counter after an amount: 31000/300 in one run, (31000 - 600)/300 apart",
     {{"a", "600", "900"}, {"u", "31000", "62000"}},
     "1000000800 103 207 103 207",
     "1000000800 101 204 101 204"},
    {"per hour after a gauge: 31000 * 12 in one run, (31000 - 5) * 12 apart",
     {{"g", "5", "7"}, {"h", "31000", "62000"}},
     "1000000800 372000 744000 372000 744000",
     "1000000800 371940 743916 371940 743916"},
    {"per minute after an amount: 31000 / 5 in one run, (31000 - 600) / 5 apart",
     {{"a", "600", "900"}, {"m", "31000", "62000"}},
     "1000000800 6200 12400 6200 12400",
     "1000000800 6080 12220 6080 12220"},
};

TEST(Update, OneRunEqualsSeparateRuns) {
    const std::vector<std::string> first{"1000000200", "u", "1000", "2000", "1000000"};
    for (const RunsCase& c : kRunsCases) {
        SCOPED_TRACE(c.why);
        TempDir one;
        TempDir apart;
        ASSERT_EQ(korvel(one, first).status, 0);
        ASSERT_EQ(korvel(apart, first).status, 0);
        std::vector<std::string> run;
        int64_t time = 1000000500;
        for (const UpdateWords& step : c.steps) {
            const std::vector<std::string> update{step.kind, step.in, step.out, "1000000"};
            if (!run.empty()) run.push_back("t");
            run.push_back(std::to_string(time));
            run.insert(run.end(), update.begin(), update.end());
            std::vector<std::string> alone{std::to_string(time)};
            alone.insert(alone.end(), update.begin(), update.end());
            ASSERT_EQ(korvel(apart, alone).status, 0);
            time += 300;
        }
        ASSERT_EQ(korvel(one, run).status, 0);
        EXPECT_EQ(read_file(one.file("target.old")), read_file(apart.file("target.old")));
        std::vector<std::string> one_lines = lines_of(read_file(one.file("target.log")));
        std::vector<std::string> apart_lines = lines_of(read_file(apart.file("target.log")));
        if (!c.one_run_row.empty()) {
            // Line 1 holds the words given either way; line 2, the newest
            // row, is the one that differs.
            ASSERT_GE(one_lines.size(), 2u);
            ASSERT_GE(apart_lines.size(), 2u);
            EXPECT_EQ(one_lines[1], c.one_run_row);
            EXPECT_EQ(apart_lines[1], c.apart_row);
            one_lines.erase(one_lines.begin() + 1);
            apart_lines.erase(apart_lines.begin() + 1);
        }
        EXPECT_EQ(one_lines, apart_lines);
    }
}

// The runs of a case sent as a caller would: a first run that starts the
// history and a billing store, then a run per step, each drawing a day
// graph after its update, so its summary lines show what it left in memory.
std::vector<std::vector<std::string>> runs_of(const RunsCase& c) {
    const std::vector<std::string> graph{"p", "day.png", "1000000", "1000000", "60", "40", "1",
                                         "1", "0", "300", "1", "4", "1"};
    std::vector<std::vector<std::string>> runs{{"1000000200", "u", "1000", "2000", "1000000", "B"}};
    int64_t time = 1000000500;
    for (const UpdateWords& step : c.steps) {
        std::vector<std::string> run{std::to_string(time), step.kind, step.in, step.out, "1000000"};
        run.insert(run.end(), graph.begin(), graph.end());
        runs.push_back(run);
        time += 300;
    }
    return runs;
}

// The run of all `runs` in one, each update given `sends` times in a row.
std::vector<std::string> one_run_of(const std::vector<std::vector<std::string>>& runs, int sends) {
    std::vector<std::string> words{runs[0][0]};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::vector<std::string>& run = runs[i];  // time, the update's four words, the rest
        if (i > 0) words.insert(words.end(), {"t", run[0]});
        for (int k = 0; k < sends; ++k) words.insert(words.end(), run.begin() + 1, run.begin() + 5);
        words.insert(words.end(), run.begin() + 5, run.end());
    }
    return words;
}

// The files an update writes: log, backup, billing store.
std::vector<std::string> files_of(const TempDir& dir) {
    return {read_file(dir.file("target.log")), read_file(dir.file("target.old")),
            read_file(dir.file("target.bill"))};
}

std::string reply_of(int status) {
    return status == 0 ? "OK\n" : "ERROR " + std::to_string(status) + "\n";
}

// A sample sent twice is recorded once: line 1 holds it already, so the
// second time nothing is written and nothing is said. Each update of the
// cases above sent twice in a row, as the same run again, as the same
// update again within one run, and as the same batch line again, leaves
// the log, backup and store, the summary lines and the statuses of the
// updates sent once.
TEST(Update, EachUpdateSentTwiceIsRecordedOnce) {
    for (const RunsCase& c : kRunsCases) {
        SCOPED_TRACE(c.why);
        const std::vector<std::vector<std::string>> runs = runs_of(c);
        TempDir once;
        TempDir twice;
        std::vector<std::string> answers;  // each run's output and its batch reply
        for (const std::vector<std::string>& run : runs) {
            const Result first = korvel(once, run);
            EXPECT_EQ(first.status, 0);
            answers.push_back(first.out + reply_of(first.status));
            for (int k = 0; k < 2; ++k) {
                const Result again = korvel(twice, run);
                EXPECT_EQ(again.out, first.out);
                EXPECT_EQ(again.status, first.status);
                if (k == 1) {
                    EXPECT_EQ(again.err, "");  // the first time may warn of a missing backup
                }
            }
        }
        EXPECT_EQ(files_of(twice), files_of(once));

        TempDir batch;
        std::string lines;
        std::string expected;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::string line = batch.path + " target";
            for (const std::string& w : runs[i]) line += " " + w;
            lines += line + "\n" + line + "\n";
            expected += answers[i] + answers[i];
        }
        testing::write_file(batch.file("lines"), lines);
        const Result b = run_korvel({"--batch", batch.file("lines")});
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.out, expected);
        EXPECT_EQ(files_of(batch), files_of(once));

        TempDir one;
        TempDir one_doubled;
        const Result single = korvel(one, one_run_of(runs, 1));
        const Result doubled = korvel(one_doubled, one_run_of(runs, 2));
        EXPECT_EQ(single.status, 0);
        EXPECT_EQ(doubled.status, single.status);
        EXPECT_EQ(doubled.out, single.out);
        EXPECT_EQ(files_of(one_doubled), files_of(one));
    }
}

TEST(Update, RefusedSamplesLeaveTheLog) {
    struct Case {
        const char* why;
        std::vector<std::string> words;
        std::string err;
    };
    const std::string warp =
        "Korvel ERROR: korvel found that target's log file time of 1000000500 was greater than "
        "now (1000000499)\nERROR: Let's not do the time warp, again. Logfile unchanged.\n";
    auto bad = [](const std::string& word) {
        return "Korvel ERROR: korvel found that the counter \"" + word +
               "\" for target is not a decimal integer\nERROR: Logfile unchanged.\n";
    };
    const Case cases[] = {
        {"one second before the log's time", {"1000000499", "u", "1", "2", "1000000"}, warp},
        {"time checked before the counters", {"1000000499", "u", "x", "y", "1000000"}, warp},
        {"in not decimal", {"1000000800", "u", "12k", "2", "1000000"}, bad("12k")},
        {"out not decimal", {"1000000800", "g", "12", "1.5", "1000000"}, bad("1.5")},
        {"both bad: in is named", {"1000000800", "a", "abc", "def", "1000000"}, bad("abc")},
        {"empty counter", {"1000000800", "u", "", "2", "1000000"}, bad("")},
        {"198 digits", {"1000000800", "u", std::string(198, '1'), "2", "1000000"},
         bad(std::string(198, '1'))},
        {"a blank would split line 1", {"1000000800", "u", "1 2", "2", "1000000"}, bad("1 2")},
        {"refusals do not stop the run: both messages",
         {"1000000800", "u", "1e3", "2", "1000000", "t", "1000000400", "u", "1", "2", "1000000"},
         bad("1e3") +
             "Korvel ERROR: korvel found that target's log file time of 1000000500 was greater "
             "than now (1000000400)\nERROR: Let's not do the time warp, again. Logfile "
             "unchanged.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        two_runs(dir);
        const std::string log = read_file(dir.file("target.log"));
        const std::string old = read_file(dir.file("target.old"));
        const Result r = korvel(dir, c.words);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir.file("target.log")), log);
        EXPECT_EQ(read_file(dir.file("target.old")), old);
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
}

// A log without rows gets fresh rows ending at load time, newer than its
// line 1: a sample between the two must be refused, not written before rows
// newer than itself (the next run would find the log out of order).
TEST(Update, SampleOlderThanTheNewestRowIsATimeWarp) {
    TempDir dir;
    testing::write_file(dir.file("target.log"), "1000000000 5 7\n");
    const Result r = korvel(dir, {"2000000000", "t", "1500000000", "u", "100", "200", "1000"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "Korvel ERROR: korvel found that target's log file time of 1999999500 was greater "
              "than now (1500000000)\nERROR: Let's not do the time warp, again. Logfile "
              "unchanged.\n");
    EXPECT_EQ(read_file(dir.file("target.log")), "1000000000 5 7\n");
    EXPECT_FALSE(file_exists(dir.file("target.tmp")));
}

TEST(Update, CommandsAfterARefusalStillRun) {
    TempDir dir;
    two_runs(dir);
    const Result r = korvel(dir, {"1000000800", "u", "-", "2", "1000000", "u", "61000", "92000",
                                  "1000000"});
    EXPECT_EQ(r.status, 2);  // the later update is taken; the refusal still shows
    const std::vector<std::string> lines = lines_of(read_file(dir.file("target.log")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1000000800 61000 92000");
    EXPECT_EQ(lines[1], "1000000800 100 100 100 100");  // 30000/300 both
}

// The caller learns from the status alone that a sample was not taken: 2
// when the run otherwise carried out every command, 1 when it failed.
TEST(Update, RefusalsShowInTheExitStatus) {
    const std::vector<std::string> graph = {"p", "g.png", "0", "0", "20", "20", "1", "1", "0",
                                            "300", "0", "4", "1"};
    struct Case {
        const char* why;
        std::vector<std::string> words;
        int status;
        int summary_lines;
    } const cases[] = {
        {"a time warp, then a graph", {"t", "1000000499", "u", "1", "2", "1000000"}, 2, 8},
        {"a bad counter, then a graph", {"u", "12k", "2", "1000000"}, 2, 8},
        {"a sample taken, then a graph", {"u", "61000", "92000", "1000000"}, 0, 8},
        {"a refusal, then a failing command", {"u", "12k", "2", "1000000", "xyz"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        two_runs(dir);
        std::vector<std::string> words{"1000000500"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        if (c.summary_lines > 0) words.insert(words.end(), graph.begin(), graph.end());
        const Result r = korvel(dir, words);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.summary_lines);
    }
}

TEST(Update, WriteFailureEndsTheRunAndKeepsTheFiles) {
    TempDir dir;
    two_runs(dir);
    const std::string log = read_file(dir.file("target.log"));
    const std::string old = read_file(dir.file("target.old"));
    // A file-size limit below the log's size makes the write fail. The run
    // stops at the failing update: the `t` after it never runs.
    TempDir scratch;
    testing::ChildSetup setup;
    setup.fsize_limit = 8192;
    const Result r = testing::run_child(
        {dir.path, "target", "1000000800", "u", "61000", "92000", "1000000", "t", "x"}, setup,
        scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvel: File too large\nKorvel ERROR: Can't write new log file\n");
    EXPECT_EQ(read_file(dir.file("target.log")), log);
    EXPECT_EQ(read_file(dir.file("target.old")), old);
    EXPECT_FALSE(file_exists(dir.file("target.tmp")));
}

// Rows of a log text: time -> (line, time of the next row).
std::map<int64_t, std::pair<std::string, int64_t>> intervals(const std::string& text) {
    std::map<int64_t, std::pair<std::string, int64_t>> out;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const int64_t t = std::stoll(lines[i]);
        if (!out.count(t)) out[t] = {lines[i], std::stoll(lines[i + 1])};
    }
    return out;
}

TEST(Update, SteadyOperationCarriesOldRowsOver) {
    // Three days of samples every 300 s, 72 per run, with rates cycling
    // through 0..6 so the averaged tiers hold data.
    TempDir dir;
    int64_t t = 1000000200;
    int64_t counter = 0;
    std::vector<std::string> words{std::to_string(t), "u", "0", "0", "1000000"};
    ASSERT_EQ(korvel(dir, words).status, 0);
    for (int run = 0; run < 12; ++run) {
        words = {std::to_string(t + 300)};
        for (int k = 0; k < 72; ++k) {
            t += 300;
            counter += 300 * (k % 7);
            if (k > 0) words.insert(words.end(), {"t", std::to_string(t)});
            words.insert(words.end(), {"u", std::to_string(counter), "0", "1000000"});
        }
        const Result r = korvel(dir, words);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.err, run == 0 ? kRemoveWarning : "");
    }

    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("update " + std::to_string(step));
        const std::string before = read_file(dir.file("target.log"));
        t += 300;
        counter += 600;
        ASSERT_EQ(korvel(dir, {std::to_string(t), "u", std::to_string(counter), "0", "1000000"})
                      .status,
                  0);
        const std::string after = read_file(dir.file("target.log"));
        const auto old_rows = intervals(before);
        const auto new_rows = intervals(after);
        // Every new row that spans an old row's interval is that row,
        // byte for byte. The rest: the newest row and per tier at most the
        // aligning row and the row below it.
        int carried = 0;
        int carried_averages = 0;  // tier-2 rows holding traffic
        int recomputed = 0;
        for (const auto& [time, row] : new_rows) {
            const auto it = old_rows.find(time);
            if (it != old_rows.end() && it->second.second == row.second) {
                EXPECT_EQ(row.first, it->second.first);
                ++carried;
                const bool data = row.first.find(" 0 0 0 0") == std::string::npos;
                if (data && time - row.second == 1800) ++carried_averages;
            } else {
                ++recomputed;
            }
        }
        EXPECT_LE(recomputed, 9);
        EXPECT_GE(carried, 2532 - 9);
        // 72 h of traffic, 50 h of it in tier 1: about 22 h, 44 rows, of
        // half-hour averages that must survive the update as they were.
        EXPECT_GE(carried_averages, 40);
    }
}

}  // namespace
}  // namespace korvel::log
