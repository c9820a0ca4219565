// The averaging walk on small hand-made histories: exact copies, weighted
// means, rows spanning several intervals, the two diagnostics and how runs
// of them are kept, and the cursor never leaving the rows it may read.
#include "log/interval_average.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace korvel::log {
namespace {

// A log holding `rows` as its loaded history, followed by zero rows.
Log make_log(const std::vector<Row>& rows) {
    Log log;
    log.replace(rows, RawSample{});
    return log;
}

Row row(int64_t time, int64_t in, int64_t out, int64_t in_peak, int64_t out_peak) {
    return Row{time, in, out, in_peak, out_peak};
}

struct Case {
    const char* why;
    std::vector<Row> rows;
    int64_t end;
    int cursor;
    int64_t seconds;
    double in_mean, out_mean;
    int64_t in_peak, out_peak, covered_seconds;
    int cursor_after;
    bool copied_row;
    Coverage coverage;
};

const Case kCases[] = {
    {"row 0 spans exactly 1000..1300: copied, covered_seconds stays 0, the cursor moves one",
     {row(1300, 7, 8, 9, 10), row(1000, 1, 1, 1, 1)}, 1300, 0, 300,
     7, 8, 9, 10, 0, 1, true, Coverage::kCovered},
    {"six 300-s rows under 1800 s: in (10+20+30+40+50+60)/6 = 35, out (1+..+6)/6 = 3.5, "
     "in_peak the largest of the six (row 2's 99), out_peak row 5's 6",
     {row(1800, 10, 1, 10, 1), row(1500, 20, 2, 20, 2), row(1200, 30, 3, 99, 3),
      row(900, 40, 4, 40, 4), row(600, 50, 5, 50, 5), row(300, 60, 6, 60, 6),
      row(0, 0, 0, 0, 0)},
     1800, 0, 1800, 35, 3.5, 99, 6, 1800, 6, false, Coverage::kCovered},
    {"100 s of in=10 (1000..1100) and 200 s of in=40 (800..1000): (1000 + 8000) / 300 = 30; "
     "the older row reaches on past 800, so the cursor stays on it",
     {row(1100, 10, 3, 10, 3), row(1000, 40, 6, 45, 6), row(700, 0, 0, 0, 0)}, 1100, 0, 300,
     30, 5, 45, 6, 300, 1, false, Coverage::kCovered},
    {"end 1200 beyond row 0's 1100: no row covers it, all zero and the cursor unchanged",
     {row(1100, 10, 3, 10, 3), row(1000, 40, 6, 45, 6)}, 1200, 0, 300,
     0, 0, 0, 0, 0, 0, false, Coverage::kReadAhead},
    {"cursor already on row 1 (ends 1000) but the interval ends 1100: rows passed already",
     {row(1100, 10, 3, 10, 3), row(1000, 40, 6, 45, 6)}, 1100, 1, 100,
     0, 0, 0, 0, 0, 1, false, Coverage::kReadAhead},
    {"no loaded rows, end 0: the zero row covers nothing, covered 0 gives 0 averages, not 0/0",
     {}, 0, 0, 300, 0, 0, 0, 0, 0, 0, false, Coverage::kMismatch},
    {"a zero-length row (1000..1000) between 100 s of in=5 and 200 s of in=20 is visited: "
     "weight 0, so (500 + 4000) / 300 = 15, but its in_peak 77 counts; the cursor stops on "
     "the row ending at 800 = start",
     {row(1100, 5, 5, 5, 5), row(1000, 9, 9, 77, 9), row(1000, 20, 5, 20, 5),
      row(800, 0, 0, 0, 0)},
     1100, 0, 300, 15, 5, 77, 9, 300, 3, false, Coverage::kCovered},
};

TEST(IntervalAverage, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const Log log = make_log(c.rows);
        IntervalWalk w;
        w.end = c.end;
        w.cursor = c.cursor;
        EXPECT_EQ(average_interval(log, w, c.seconds), c.coverage);
        EXPECT_EQ(w.start, c.end - c.seconds);
        EXPECT_DOUBLE_EQ(w.in_mean, c.in_mean);
        EXPECT_DOUBLE_EQ(w.out_mean, c.out_mean);
        EXPECT_EQ(w.in_peak, c.in_peak);
        EXPECT_EQ(w.out_peak, c.out_peak);
        EXPECT_EQ(w.covered_seconds, c.covered_seconds);
        EXPECT_EQ(w.cursor, c.cursor_after);
        EXPECT_EQ(w.copied_row, c.copied_row);
    }
}

// Walks several intervals, each starting where the last one ended; every
// one of them must be covered.
struct Step {
    double in_mean;
    int cursor_after;
    bool copied_row;
};

void walk(const Log& log, int64_t end, int64_t seconds, const std::vector<Step>& steps) {
    IntervalWalk w;
    w.end = end;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("interval " + std::to_string(k));
        EXPECT_EQ(average_interval(log, w, seconds), Coverage::kCovered);
        EXPECT_DOUBLE_EQ(w.in_mean, steps[k].in_mean);
        EXPECT_EQ(w.cursor, steps[k].cursor_after);
        EXPECT_EQ(w.copied_row, steps[k].copied_row);
        w.end = w.start;
    }
}

TEST(IntervalAverage, RowsAt300SecondsAreCopiedOneByOne) {
    // Rows 1500, 1200, ..., 300, then 0: each 300-s interval is one row.
    const Log log = make_log({row(1500, 5, 0, 5, 0), row(1200, 4, 0, 4, 0), row(900, 3, 0, 3, 0),
                              row(600, 2, 0, 2, 0), row(300, 1, 0, 1, 0), row(0, 0, 0, 0, 0)});
    walk(log, 1500, 300, {{5, 1, true}, {4, 2, true}, {3, 3, true}, {2, 4, true}, {1, 5, true}});
}

TEST(IntervalAverage, A900SecondRowFeedsThreeIntervals) {
    // Row 0 covers 1800..2700 with in=6; row 1 covers 1500..1800 with in=9.
    // The cursor stays on row 0 for 2400..2700 and 2100..2400, moves after
    // 1800..2100, and 1500..1800 is then row 1's exact copy.
    const Log log = make_log({row(2700, 6, 0, 6, 0), row(1800, 9, 0, 9, 0), row(1500, 0, 0, 0, 0)});
    walk(log, 2700, 300, {{6, 0, false}, {6, 0, false}, {6, 1, false}, {9, 2, true}});
}

TEST(IntervalAverage, OldestRowReachesBackToTimeZero) {
    // One loaded row ending 1000000200, the zero row after it: every older
    // interval lies inside it and gets its value with full weight, covered.
    const Log log = make_log({row(1000000200, 8, 3, 8, 3)});
    IntervalWalk w;
    w.end = 1000000200;
    for (const int64_t seconds : {300, 300, 1800, 7200, 86400, 86400}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(average_interval(log, w, seconds), Coverage::kCovered);
        EXPECT_DOUBLE_EQ(w.in_mean, 8);
        EXPECT_DOUBLE_EQ(w.out_mean, 3);
        EXPECT_EQ(w.covered_seconds, seconds);
        EXPECT_EQ(w.cursor, 0);
        w.end = w.start;
    }
}

TEST(IntervalAverage, CursorStopsAtValidRowsBelowTimeZero) {
    // A walk far below time 0: the cursor may reach valid_rows but never
    // pass it, so the look-ahead read of the row after the cursor stays
    // within the kLookAheadRows the log keeps.
    const Log log = make_log({row(600, 4, 4, 4, 4)});
    IntervalWalk w;
    w.end = 600;
    for (int k = 0; k < 50; ++k) {
        average_interval(log, w, 300);
        ASSERT_LE(w.cursor, log.valid_rows()) << "interval " << k;
        w.end = w.start;
    }
}

TEST(IntervalAverage, TimesNearTheLowerLimitStayDefined) {
    // end - seconds would fall below INT64_MIN: the interval start saturates.
    const int64_t low = std::numeric_limits<int64_t>::min() + 100;
    const Log log = make_log({row(low, 4, 4, 4, 4)});
    IntervalWalk w;
    w.end = low;
    average_interval(log, w, 300);
    EXPECT_EQ(w.start, std::numeric_limits<int64_t>::min());
}

// ---- keeping the diagnostics ----

std::string describe(const AveragingNotes& notes) {
    std::string s;
    for (const AveragingNote& n : notes) {
        if (!s.empty()) s += ", ";
        s += n.coverage == Coverage::kReadAhead ? "read-ahead"
             : n.coverage == Coverage::kMismatch ? "mismatch " + std::to_string(n.covered_seconds)
                                                 : "covered";
        s += " x" + std::to_string(n.repeats);
    }
    return s;
}

struct Recorded {
    Coverage coverage;
    int64_t covered_seconds;
};

TEST(IntervalAverage, RecordKeepsRunsOfEqualDiagnosticsOnce) {
    constexpr Coverage C = Coverage::kCovered;
    constexpr Coverage R = Coverage::kReadAhead;
    constexpr Coverage M = Coverage::kMismatch;
    const struct {
        const char* why;
        std::vector<Recorded> calls;
        std::string notes;
    } cases[] = {
        {"covered intervals are no diagnostic", {{C, 300}, {C, 1800}}, ""},
        {"three read-aheads in a row: one note, three repeats", {{R, 0}, {R, 0}, {R, 0}},
         "read-ahead x3"},
        {"a mismatch of 0 and one of 120 differ in what they report: two notes",
         {{M, 0}, {M, 0}, {M, 120}}, "mismatch 0 x2, mismatch 120 x1"},
        {"covered intervals between equal ones report nothing, so the run goes on",
         {{M, 0}, {C, 300}, {M, 0}}, "mismatch 0 x2"},
        {"a different diagnostic ends the run; the same one after it starts a new one",
         {{R, 0}, {M, 0}, {R, 0}}, "read-ahead x1, mismatch 0 x1, read-ahead x1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        AveragingNotes notes;
        for (const Recorded& r : c.calls) record(notes, r.coverage, r.covered_seconds);
        EXPECT_EQ(describe(notes), c.notes);
    }
}

}  // namespace
}  // namespace korvel::log
