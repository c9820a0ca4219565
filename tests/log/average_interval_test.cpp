// The averaging walk on small hand-made histories: exact copies, weighted
// means over several rows, rows spanning several intervals, the two
// diagnostics, and the cursor never leaving the rows it may read.
#include "log/average_interval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// A log holding `rows` as its loaded history, followed by zero rows.
Log make_log(const std::vector<HISTORY>& rows, std::size_t storage = kMhStep + 1) {
    Log log;
    log.history.assign(storage, HISTORY{});
    std::copy(rows.begin(), rows.end(), log.history.begin());
    log.histvalid = static_cast<int>(rows.size());
    return log;
}

HISTORY row(int64_t time, int64_t in, int64_t out, int64_t inmax, int64_t outmax) {
    return HISTORY{time, in, out, 0, inmax, outmax};
}

const std::string kReadAhead = "ERROR: Korvel is trying to read ahead of the available data\n";
const std::string kMismatch0 = "ERROR: StepTime does not match Avc        0. Please Report this.\n";

struct Case {
    const char* why;
    std::vector<HISTORY> rows;
    int64_t now;
    int n;
    int64_t S;
    double inr, outr;
    int64_t inmax, outmax, avc;
    int n_after;
    bool exact;
    std::string err;
};

const Case kCases[] = {
    {"row 0 spans exactly 1000..1300: copied, avc stays 0, n moves one",
     {row(1300, 7, 8, 9, 10), row(1000, 1, 1, 1, 1)}, 1300, 0, 300,
     7, 8, 9, 10, 0, 1, true, ""},
    {"six 300-s rows under 1800 s: in (10+20+30+40+50+60)/6 = 35, out (1+..+6)/6 = 3.5, "
     "inmax the largest of the six (row 2's 99), outmax row 5's 6",
     {row(1800, 10, 1, 10, 1), row(1500, 20, 2, 20, 2), row(1200, 30, 3, 99, 3),
      row(900, 40, 4, 40, 4), row(600, 50, 5, 50, 5), row(300, 60, 6, 60, 6),
      row(0, 0, 0, 0, 0)},
     1800, 0, 1800, 35, 3.5, 99, 6, 1800, 6, false, ""},
    {"100 s of in=10 (1000..1100) and 200 s of in=40 (800..1000): (1000 + 8000) / 300 = 30; "
     "the older row reaches on past 800, so n stays on it",
     {row(1100, 10, 3, 10, 3), row(1000, 40, 6, 45, 6), row(700, 0, 0, 0, 0)}, 1100, 0, 300,
     30, 5, 45, 6, 300, 1, false, ""},
    {"now 1200 beyond row 0's 1100: no row covers it, all zero and n unchanged",
     {row(1100, 10, 3, 10, 3), row(1000, 40, 6, 45, 6)}, 1200, 0, 300,
     0, 0, 0, 0, 0, 0, false, kReadAhead},
    {"cursor already on row 1 (ends 1000) but the interval ends 1100: rows passed already",
     {row(1100, 10, 3, 10, 3), row(1000, 40, 6, 45, 6)}, 1100, 1, 100,
     0, 0, 0, 0, 0, 1, false, kReadAhead},
    {"no loaded rows, now 0: the zero row covers nothing, avc 0 gives 0 averages, not 0/0",
     {}, 0, 0, 300, 0, 0, 0, 0, 0, 0, false, kMismatch0},
    {"a zero-length row (1000..1000) between 100 s of in=5 and 200 s of in=20 is visited: "
     "weight 0, so (500 + 4000) / 300 = 15, but its inmax 77 counts; n stops on the row "
     "ending at 800 = nextnow",
     {row(1100, 5, 5, 5, 5), row(1000, 9, 9, 77, 9), row(1000, 20, 5, 20, 5),
      row(800, 0, 0, 0, 0)},
     1100, 0, 300, 15, 5, 77, 9, 300, 3, false, ""},
};

TEST(AverageInterval, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const Log log = make_log(c.rows);
        Walk w;
        w.now = c.now;
        w.n = c.n;
        ::testing::internal::CaptureStderr();
        average_interval(log, w, c.S);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(w.nextnow, c.now - c.S);
        EXPECT_DOUBLE_EQ(w.inr, c.inr);
        EXPECT_DOUBLE_EQ(w.outr, c.outr);
        EXPECT_EQ(w.inmax, c.inmax);
        EXPECT_EQ(w.outmax, c.outmax);
        EXPECT_EQ(w.avc, c.avc);
        EXPECT_EQ(w.n, c.n_after);
        EXPECT_EQ(w.exact, c.exact);
    }
}

// Walks several intervals, each starting where the last one ended.
struct Step {
    double inr;
    int n_after;
    bool exact;
};

void walk(const Log& log, int64_t now, int64_t S, const std::vector<Step>& steps) {
    Walk w;
    w.now = now;
    ::testing::internal::CaptureStderr();
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("interval " + std::to_string(k));
        average_interval(log, w, S);
        EXPECT_DOUBLE_EQ(w.inr, steps[k].inr);
        EXPECT_EQ(w.n, steps[k].n_after);
        EXPECT_EQ(w.exact, steps[k].exact);
        w.now = w.nextnow;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(AverageInterval, RowsAt300SecondsAreCopiedOneByOne) {
    // Rows 1500, 1200, ..., 300, then 0: each 300-s interval is one row.
    const Log log = make_log({row(1500, 5, 0, 5, 0), row(1200, 4, 0, 4, 0), row(900, 3, 0, 3, 0),
                              row(600, 2, 0, 2, 0), row(300, 1, 0, 1, 0), row(0, 0, 0, 0, 0)});
    walk(log, 1500, 300, {{5, 1, true}, {4, 2, true}, {3, 3, true}, {2, 4, true}, {1, 5, true}});
}

TEST(AverageInterval, A900SecondRowFeedsThreeIntervals) {
    // Row 0 covers 1800..2700 with in=6; row 1 covers 1500..1800 with in=9.
    // The cursor stays on row 0 for 2400..2700 and 2100..2400, moves after
    // 1800..2100, and 1500..1800 is then row 1's exact copy.
    const Log log = make_log({row(2700, 6, 0, 6, 0), row(1800, 9, 0, 9, 0), row(1500, 0, 0, 0, 0)});
    walk(log, 2700, 300, {{6, 0, false}, {6, 0, false}, {6, 1, false}, {9, 2, true}});
}

TEST(AverageInterval, OldestRowReachesBackToTimeZero) {
    // One loaded row ending 1000000200, the zero row after it: every older
    // interval lies inside it, gets its value with full weight, no message.
    const Log log = make_log({row(1000000200, 8, 3, 8, 3)});
    Walk w;
    w.now = 1000000200;
    ::testing::internal::CaptureStderr();
    for (const int64_t S : {300, 300, 1800, 7200, 86400, 86400}) {
        average_interval(log, w, S);
        EXPECT_DOUBLE_EQ(w.inr, 8);
        EXPECT_DOUBLE_EQ(w.outr, 3);
        EXPECT_EQ(w.avc, S);
        EXPECT_EQ(w.n, 0);
        w.now = w.nextnow;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(AverageInterval, CursorStopsAtHistvalidBelowTimeZero) {
    // Storage of exactly histvalid + 2 rows and a walk far below time 0:
    // the cursor may reach histvalid but never pass it, so the look-ahead
    // read t(n + 1) stays inside the storage.
    const Log log = make_log({row(600, 4, 4, 4, 4)}, 3);
    Walk w;
    w.now = 600;
    ::testing::internal::CaptureStderr();
    for (int k = 0; k < 50; ++k) {
        average_interval(log, w, 300);
        ASSERT_LE(w.n, log.histvalid) << "interval " << k;
        w.now = w.nextnow;
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(AverageInterval, TimesNearTheLowerLimitStayDefined) {
    // now - S would fall below INT64_MIN: the interval start saturates.
    const int64_t low = std::numeric_limits<int64_t>::min() + 100;
    const Log log = make_log({row(low, 4, 4, 4, 4)});
    Walk w;
    w.now = low;
    ::testing::internal::CaptureStderr();
    average_interval(log, w, 300);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.nextnow, std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace korvel
