// One update in-process: its outcome, the history it leaves in memory and
// the file it writes. Updates through the built binary, with the messages
// and statuses a caller sees, are in tests/cli/update_run_test.cpp.
#include "log/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvel_run.h"
#include "target_here.h"
#include "log/load.h"

namespace korvel::log {
namespace {

using testing::TempDir;
using testing::file_exists;
using testing::read_file;

NewSample counter_sample(int64_t time, std::string in, std::string out) {
    return NewSample{time, std::move(in), std::move(out), 1000000, CounterKind::kCounter, false};
}

// An outcome in a few words: its status with the fields that go with it,
// then the averaging notes and the rotation warnings in order.
std::string describe(const UpdateOutcome& u) {
    std::string s;
    switch (u.status) {
        case UpdateOutcome::kWritten: s = "written"; break;
        case UpdateOutcome::kTimeWarp: s = "time-warp " + std::to_string(u.log_time); break;
        case UpdateOutcome::kBadCounter: s = "bad-counter \"" + u.bad_counter + "\""; break;
        case UpdateOutcome::kOutOfMemory: s = "out-of-memory"; break;
        case UpdateOutcome::kNotReplaced: {
            const store::ReplaceOutcome& r = u.replaced;
            s = r.status == store::ReplaceOutcome::kCannotCreate ? "cannot-create " + r.temporary
                                                                 : std::string("cannot-write");
            s += std::string(": ") + base::step_name(r.failure.step) + ": " +
                 std::strerror(r.failure.error);
            break;
        }
    }
    for (const AveragingNote& n : u.averaging) {
        s += n.coverage == Coverage::kReadAhead ? ", read-ahead"
                                                : ", mismatch " + std::to_string(n.covered_seconds);
        s += " x" + std::to_string(n.repeats);
    }
    for (const store::RotationWarning& w : u.replaced.warnings) {
        s += w.kind == store::RotationWarning::kCannotRemove
                 ? ", cannot-remove " + w.from
                 : ", cannot-rename " + w.from + " -> " + w.to;
    }
    return s;
}

// What an update leaves in memory is what was written.
TEST(Update, MemoryEqualsTheFileWritten) {
    TempDir dir;
    const std::string base = dir.file("target");
    // More rows than a log keeps: the update leaves fewer than it found.
    std::vector<Row> traffic;
    for (int k = 0; k < 3000; ++k) traffic.push_back(Row{1000000200 - 300 * k, k, k, k, k});
    Log log;
    log.replace(traffic, RawSample{1000000200, "1000", "2000"});
    // The rows reach back to time 0, so every interval is covered; the
    // first log of the directory has no backup to remove, no log to rename.
    EXPECT_EQ(describe(update(log, testing::target_here(base), counter_sample(1000000500, "31000", "62000"), testing::umask_of_process())),
              "written, cannot-remove " + base + ".old, cannot-rename " + base + ".log -> " +
                  base + ".old");

    Log loaded;
    std::vector<LoadNotice> notices;
    ASSERT_EQ(load_file(loaded, AT_FDCWD, base + ".log", notices), FileLoad::kLoaded);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(log.valid_rows(), loaded.valid_rows());
    EXPECT_EQ(log.newest_sample().time, 1000000500);
    EXPECT_EQ(log.newest_sample().in, "31000");
    EXPECT_EQ(log.newest_sample().out, "62000");
    for (int i = 0; i < loaded.valid_rows() + kLookAheadRows; ++i) {
        const Row& a = log.row(static_cast<std::size_t>(i));
        const Row& b = loaded.row(static_cast<std::size_t>(i));
        ASSERT_EQ(a.time, b.time) << i;
        ASSERT_EQ(a.in, b.in) << i;
        ASSERT_EQ(a.out, b.out) << i;
        ASSERT_EQ(a.in_peak, b.in_peak) << i;
        ASSERT_EQ(a.out_peak, b.out_peak) << i;
    }
    // None of the old rows past the new ones stays behind in the storage.
    const std::span<const Row> rows = log.rows();
    for (std::size_t i = static_cast<std::size_t>(log.valid_rows()); i < rows.size(); ++i) {
        const Row& r = rows[i];
        ASSERT_TRUE(r.time == 0 && r.in == 0 && r.out == 0 && r.in_peak == 0 && r.out_peak == 0)
            << "row " << i << " of " << rows.size();
    }
}

// A sample that is refused, or a log that cannot be written, leaves memory
// and the files as they were.
TEST(Update, UpdatesThatTakeNoSampleChangeNothing) {
    const struct {
        const char* why;
        int64_t newest_row_time;  // line 1 is 1000000500
        NewSample sample;
        bool directory_at_tmp;
        std::string outcome;  // base name B
    } cases[] = {
        {"one second before line 1", 1000000500, counter_sample(1000000499, "1", "2"), false,
         "time-warp 1000000500"},
        {"the time is checked before the counters", 1000000500,
         counter_sample(1000000499, "x", "y"), false, "time-warp 1000000500"},
        {"row 0 newer than line 1 (fresh rows after a log without any): its time counts",
         1000000800, counter_sample(1000000700, "1", "2"), false, "time-warp 1000000800"},
        {"in not decimal", 1000000500, counter_sample(1000000800, "12k", "2"), false,
         "bad-counter \"12k\""},
        {"out not decimal", 1000000500, counter_sample(1000000800, "12", "1.5"), false,
         "bad-counter \"1.5\""},
        {"both bad: in is named", 1000000500, counter_sample(1000000800, "abc", "def"), false,
         "bad-counter \"abc\""},
        {"a directory at B.tmp: no new log can be created", 1000000500,
         counter_sample(1000000800, "61000", "92000"), true, "cannot-create B.tmp: create: File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string base = dir.file("target");
        testing::write_file(base + ".log", "the previous log\n");
        if (c.directory_at_tmp) {
            ASSERT_EQ(::mkdir((base + ".tmp").c_str(), 0755), 0);
        }
        Log log;
        log.replace(std::vector<Row>{Row{c.newest_row_time, 100, 200, 100, 200},
                                     Row{1000000200, 1, 2, 3, 4}},
                    RawSample{1000000500, "31000", "62000"});
        const Log before = log;

        std::string outcome = describe(update(log, testing::target_here(base), c.sample, testing::umask_of_process()));
        for (std::size_t at; (at = outcome.find(base)) != std::string::npos;) {
            outcome.replace(at, base.size(), "B");
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(log.newest_sample().time, before.newest_sample().time);
        EXPECT_EQ(log.newest_sample().in, before.newest_sample().in);
        EXPECT_EQ(log.newest_sample().out, before.newest_sample().out);
        EXPECT_EQ(log.valid_rows(), 2);
        for (std::size_t i = 0; i < 2 + kLookAheadRows; ++i) {
            const Row& now = log.row(i);
            const Row& then = before.row(i);
            EXPECT_TRUE(now.time == then.time && now.in == then.in && now.out == then.out &&
                        now.in_peak == then.in_peak && now.out_peak == then.out_peak)
                << "row " << i << " changed";
        }
        EXPECT_EQ(read_file(base + ".log"), "the previous log\n");
        EXPECT_FALSE(file_exists(base + ".old"));
    }
}

TEST(Update, AmountsAndGaugesStoreZeroCounters) {
    // The file keeps the raw texts; memory keeps "0", the subtrahend of the
    // next amount or gauge.
    for (const CounterKind kind : {CounterKind::kAmount, CounterKind::kGauge}) {
        SCOPED_TRACE(kind == CounterKind::kAmount ? "amount" : "gauge");
        TempDir dir;
        const std::string base = dir.file("target");
        Log log;
        log.replace(std::vector<Row>{Row{1000000200, 0, 0, 0, 0}},
                    RawSample{1000000200, "1000", "2000"});
        const NewSample sample{1000000500, "600", "900", 1000000, kind, false};
        EXPECT_EQ(update(log, testing::target_here(base), sample, testing::umask_of_process()).status, UpdateOutcome::kWritten);
        EXPECT_EQ(log.newest_sample().in, "0");
        EXPECT_EQ(log.newest_sample().out, "0");
        EXPECT_EQ(read_file(base + ".log").substr(0, 19), "1000000500 600 900\n");
        // amount: 600/300 = 2, 900/300 = 3; gauge: the values themselves
        EXPECT_EQ(log.row(0).in, kind == CounterKind::kAmount ? 2 : 600);
        EXPECT_EQ(log.row(0).out, kind == CounterKind::kAmount ? 3 : 900);
    }
}

TEST(Update, ZeroOnRejectReachesTheRates) {
    TempDir dir;
    const std::string base = dir.file("target");
    Log log;
    log.replace(std::vector<Row>{Row{1000000200, 40, 50, 40, 50}},
                RawSample{1000000200, "5000", "5000"});
    // in went back (rejected: 0, not the stored 40), out rose by 300 (rate 1)
    NewSample sample = counter_sample(1000000500, "100", "5300");
    sample.zero_on_reject = true;
    EXPECT_EQ(update(log, testing::target_here(base), sample, testing::umask_of_process()).status, UpdateOutcome::kWritten);
    EXPECT_EQ(log.row(0).in, 0);
    EXPECT_EQ(log.row(0).out, 1);
}

TEST(Update, LogWithoutRowsIsSafe) {
    // The loader never hands over such a log; the update still writes a
    // whole log of zero rows and leaves a loadable file. Its walk starts at
    // time 0 and runs below it: the first interval, 0 back to -300, is
    // covered for 0 seconds.
    TempDir dir;
    const std::string base = dir.file("target");
    Log log;
    log.set_newest_sample(RawSample{0, "0", "0"});
    const UpdateOutcome u = update(log, testing::target_here(base), counter_sample(1000000500, "1", "1"), testing::umask_of_process());
    EXPECT_EQ(u.status, UpdateOutcome::kWritten);
    ASSERT_FALSE(u.averaging.empty());
    EXPECT_EQ(u.averaging[0].coverage, Coverage::kMismatch);
    EXPECT_EQ(u.averaging[0].covered_seconds, 0);
    EXPECT_GE(log.valid_rows(), 2532);
    Log loaded;
    std::vector<LoadNotice> notices;
    EXPECT_EQ(load_file(loaded, AT_FDCWD, base + ".log", notices), FileLoad::kLoaded);
    EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace korvel::log
