// Every flush failing, as a disk that lost the writes would fail them:
// the table's fsync, fdatasync and syncfs all return EIO for whole runs in
// process. Each form that flushes (an update, an update with its billing
// store, B's first store, a batch's group) says so with its exact messages
// and status and leaves the log, its backup and the store byte for byte as
// they were, with no temporary behind; an image and an export, which are
// made again by the next run and never flushed, are written as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/reliability/history_fixture.h"
#include "korvel_run.h"
#include "power_cut.h"
#include "run_in_process.h"

namespace korvel {
namespace {

using testing::PowerCut;
using testing::RunResult;
using testing::TempDir;

constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;
const std::string kWriteFailed =
    "korvel: Input/output error\nKorvel ERROR: Can't write new log file\n";

using Files = std::map<std::string, std::optional<std::string>>;  // nullopt: absent

Files files_in(const TempDir& dir, const Files& names) {
    Files found;
    for (const auto& [name, contents] : names) found[name] = testing::contents(dir.file(name));
    return found;
}

TEST(EveryFlushFailing, EachRunFormSaysSoAndChangesNothing) {
    const std::string log = testing::seeded_log();
    const std::vector<std::string> graph = {"p", "day.png", "1250000", "1250000", "400", "100",
                                            "1", "1",       "0",       "300",     "1",   "4",
                                            "1"};
    struct Case {
        const char* why;
        Files before;                    // also what must stand after, but `made`
        int64_t time;                    // the run's
        std::vector<std::string> words;  // after the directory, "target" and the time
        int status;
        std::string err;
        std::size_t summary_lines;      // a graph's, printed before its image is written
        std::vector<std::string> made;  // files the run writes all the same
    } const cases[] = {
        {"an update", {{"target.log", log}, {"target.old", log}, {"target.tmp", std::nullopt}},
         kSample,
         {"u", testing::counter_at(kSample, 1000000), testing::counter_at(kSample, 5000000),
          "12500000"},
         1, kWriteFailed, 0, {}},
        {"an update with its billing store",
         {{"target.log", log}, {"target.old", log}, {"target.bill", testing::seeded_store()},
          {"target.tmp", std::nullopt}, {"target.bill.tmp", std::nullopt}},
         kSample,
         {"u", testing::counter_at(kSample, 1000000), testing::counter_at(kSample, 5000000),
          "12500000"},
         1, kWriteFailed, 0, {}},
        {"B's first store",
         {{"target.log", log}, {"target.bill", std::nullopt}, {"target.bill.tmp", std::nullopt}},
         kSample, {"B"}, 1,
         "korvel: Input/output error\nKorvel ERROR: Can't write target.bill\n", 0, {}},
        // At the newest row's time: a later one would read ahead of the data.
        {"an image, never flushed", {{"target.log", log}}, testing::kSeedTime, graph, 0, "", 8,
         {"day.png"}},
        {"an export, never flushed", {{"target.log", log}}, testing::kSeedTime,
         {"e", "csv", "export.csv"}, 0, "", 0, {"export.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        for (const auto& [name, contents] : c.before) {
            if (contents) testing::write_file(dir.file(name), *contents);
        }
        std::vector<std::string> words = {dir.path, "target", std::to_string(c.time)};
        words.insert(words.end(), c.words.begin(), c.words.end());
        RunResult r;
        {
            PowerCut disk(dir.path);
            disk.fail_flushes(EIO);
            r = testing::run_in_process(words);
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')),
                  c.summary_lines);
        EXPECT_EQ(files_in(dir, c.before), c.before);
        for (const std::string& made : c.made) {
            EXPECT_TRUE(testing::file_exists(dir.file(made))) << made;
        }
    }
}

// A batch of three targets, one with a billing store and one exporting to
// its reply: the group's flush fails, so every staged run gets ERROR 1 and
// the update's write-failure messages, what it wrote to its reply before
// stays, and every log, backup and store stays as it was.
TEST(EveryFlushFailing, ABatchGroupFailsEveryStagedRunAndChangesNoFile) {
    TempDir dir;
    const std::string log = testing::seeded_log();
    Files before;
    std::string input;
    for (int k = 0; k < 3; ++k) {
        const std::string name = "t" + std::to_string(k);
        before[name + ".log"] = log;
        before[name + ".old"] = log;
        before[name + ".tmp"] = std::nullopt;
        input += dir.path + " " + name + " " + std::to_string(kSample) + " u " +
                 testing::counter_at(kSample, 1000000) + " " +
                 testing::counter_at(kSample, 5000000) + " 12500000" +
                 (k == 1 ? " e csv -" : "") + "\n";
    }
    before["t0.bill"] = testing::seeded_store();
    before["t0.bill.tmp"] = std::nullopt;
    for (const auto& [name, contents] : before) {
        if (contents) testing::write_file(dir.file(name), *contents);
    }
    testing::write_file(dir.file("input"), input);
    RunResult r;
    {
        PowerCut disk(dir.path);
        disk.fail_flushes(EIO);
        r = testing::run_batch_in_process(dir.file("input"));
    }
    EXPECT_EQ(r.status, 0);
    const std::string csv_head = "time,seconds,in,out,in_peak,out_peak,sampled\n";
    EXPECT_EQ(r.out.substr(0, 8), "ERROR 1\n");
    EXPECT_EQ(r.out.substr(8, csv_head.size()), csv_head);  // the export it wrote stays
    EXPECT_EQ(r.out.substr(r.out.size() - 16), "ERROR 1\nERROR 1\n");
    std::string err;
    for (int line = 1; line <= 3; ++line) {
        err += "line " + std::to_string(line) + ": korvel: Input/output error\nline " +
               std::to_string(line) + ": Korvel ERROR: Can't write new log file\n";
    }
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(files_in(dir, before), before);
}

}  // namespace
}  // namespace korvel
