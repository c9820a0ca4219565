// The layout of a new log's rows (aligning rows, tier steps, row counts),
// the values the tiers take from a known history, exact copies at any
// magnitude, a history without rows, and which logs an update may walk
// incrementally (that walk is held to the full one in
// incremental_consolidation_test.cpp).
#include "consolidate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/saturate.h"
#include "consolidation_walks.h"
#include "log/load.h"

namespace korvel::log {
namespace {

Log make_log(const std::vector<Row>& rows) {
    Log log;
    log.replace(rows, RawSample{});
    return log;
}

Row rate_row(int64_t time, int64_t in, int64_t out) {
    return Row{time, in, out, in, out};
}

constexpr int64_t kSteps[4] = {300, 1800, 7200, 86400};
constexpr int kFullRows[4] = {599, 600, 600, 732};

struct TierStart {
    int64_t time;      // time of the tier's first row
    int64_t aligning;  // seconds its aligning row covers, 0 for none
};

struct LayoutCase {
    const char* why;
    int64_t t0;  // time of the loaded row 0
    std::array<TierStart, 4> tiers;
    std::size_t rows;
};

// Each tier starts where the one before ended: tier 1 at t0, tier k + 1 at
// (tier k rounded down to its step) - rows * step.
const LayoutCase kLayouts[] = {
    {"1000043700 on 300; -599*300 = 999864000 on 1800; -600*1800 = 998784000 on 7200; "
     "-600*7200 = 994464000 on 86400: no aligning row, 2532 rows",
     1000043700, {{{1000043700, 0}, {999864000, 0}, {998784000, 0}, {994464000, 0}}}, 2532},
    {"previous sample 120 s after 1000043700: tier 1 opens with a 120-s row, the rest as "
     "above, 2533 rows",
     1000043820, {{{1000043820, 120}, {999864000, 0}, {998784000, 0}, {994464000, 0}}}, 2533},
    {"1000000800: 999821100 = 555456*1800 + 300; 998740800 on 7200; 994420800 = "
     "11509*86400 + 43200: two aligning rows, 2534",
     1000000800,
     {{{1000000800, 0}, {999821100, 300}, {998740800, 0}, {994420800, 43200}}}, 2534},
    {"exactly on a multiple of 300 (1000000200): no tier-1 aligning row; 999820500 is "
     "1500 past 1800s, 998739000 5400 past 7200s, 994413600 36000 past 86400s: 2535",
     1000000200,
     {{{1000000200, 0}, {999820500, 1500}, {998739000, 5400}, {994413600, 36000}}}, 2535},
    {"120 s after 1000000200: all four tiers aligned first, 2536 rows",
     1000000320,
     {{{1000000320, 120}, {999820500, 1500}, {998739000, 5400}, {994413600, 36000}}}, 2536},
};

TEST(Consolidate, Layout) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.why);
        // One loaded row reaching back to time 0: every interval is covered.
        const Log log = make_log({rate_row(c.t0, 4, 6)});
        const Row newest = rate_row(c.t0 + 300, 9, 9);
        AveragingNotes notes;
        const std::vector<Row> rows = consolidate(log, newest, notes);
        EXPECT_TRUE(notes.empty());
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows[0].time, c.t0 + 300);
        EXPECT_EQ(rows[0].in, 9);
        std::size_t i = 1;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("tier " + std::to_string(k + 1));
            int64_t t = c.tiers[static_cast<size_t>(k)].time;
            ASSERT_EQ(rows[i].time, t);
            if (c.tiers[static_cast<size_t>(k)].aligning != 0) {
                t -= c.tiers[static_cast<size_t>(k)].aligning;
                ++i;
                EXPECT_EQ(t % kSteps[k], 0);
            }
            for (int x = 0; x < kFullRows[k]; ++x, ++i, t -= kSteps[k]) {
                ASSERT_EQ(rows[i].time, t) << "row " << i;
                ASSERT_EQ(rows[i].in, 4) << "row " << i;
                ASSERT_EQ(rows[i].out_peak, 6) << "row " << i;
            }
        }
        EXPECT_EQ(i, rows.size());
    }
}

TEST(Consolidate, AligningRowCoversTheOddSeconds) {
    // Loaded row 0 covers 1000000200..1000000320 (in 50), row 1 the 300 s
    // before (in 10). The aligning row is row 0's exact copy; the next row
    // is row 1's, at the multiple of 300.
    const Log log = make_log({rate_row(1000000320, 50, 5), rate_row(1000000200, 10, 1),
                              rate_row(999999900, 20, 2)});
    AveragingNotes notes;
    const std::vector<Row> rows = consolidate(log, rate_row(1000000620, 99, 98), notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(rows[1].time, 1000000320);
    EXPECT_EQ(rows[1].in, 50);
    EXPECT_EQ(rows[2].time, 1000000200);
    EXPECT_EQ(rows[2].in, 10);
    EXPECT_EQ(rows[3].time, 999999900);
    EXPECT_EQ(rows[3].in, 20);
}

TEST(Consolidate, ValuesFromAKnownHistory) {
    // 700 rows of 300 s: row k ends at 1000000200 - 300k with in = k,
    // out = 2k (maxima the same). The newest row (in 99) is not averaged in.
    std::vector<Row> hist;
    for (int k = 0; k < 700; ++k) hist.push_back(rate_row(1000000200 - 300 * k, k, 2 * k));
    const Log log = make_log(hist);
    AveragingNotes notes;
    const std::vector<Row> rows = consolidate(log, rate_row(1000000500, 99, 99), notes);
    EXPECT_TRUE(notes.empty());

    EXPECT_EQ(rows[0].in, 99);
    for (int k = 0; k < 599; ++k) {  // tier 1: loaded rows 0..598 copied
        ASSERT_EQ(rows[1 + static_cast<size_t>(k)].in, k);
        ASSERT_EQ(rows[1 + static_cast<size_t>(k)].out, 2 * k);
    }
    // Tier 2 aligns 999820500 down to 999819000: rows 599..603, in mean 601,
    // out 1202, peaks row 603's.
    EXPECT_EQ(rows[600].time, 999820500);
    EXPECT_EQ(rows[600].in, 601);
    EXPECT_EQ(rows[600].out, 1202);
    EXPECT_EQ(rows[600].in_peak, 603);
    EXPECT_EQ(rows[600].out_peak, 1206);
    // Then 999819000 back 1800 s: rows 604..609, in 606.5 truncated to 606,
    // out 1213, peaks row 609's.
    EXPECT_EQ(rows[601].time, 999819000);
    EXPECT_EQ(rows[601].in, 606);
    EXPECT_EQ(rows[601].out, 1213);
    EXPECT_EQ(rows[601].in_peak, 609);
    EXPECT_EQ(rows[601].out_peak, 1218);
    // Rows 694..699 make the 1800 s ending 1000000200 - 300*694.
    EXPECT_EQ(rows[616].time, 1000000200 - 300 * 694);
    EXPECT_EQ(rows[616].in, 696);
}

TEST(Consolidate, ExactCopiesKeepEveryBit) {
    // 2^53 + 1 and INT64_MAX have no exact double: a copied row must still
    // come out unchanged.
    const int64_t big = 9007199254740993;
    const int64_t top = std::numeric_limits<int64_t>::max();
    const Log log = make_log({Row{1000000200, big, top, top, top},
                              rate_row(999999900, 1, 1)});
    AveragingNotes notes;
    const std::vector<Row> rows = consolidate(log, rate_row(1000000500, 0, 0), notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(rows[1].in, big);
    EXPECT_EQ(rows[1].out, top);
    EXPECT_EQ(rows[1].in_peak, top);
}

TEST(Consolidate, AveragesBeyondInt64Saturate) {
    // Two rows of INT64_MAX averaged over a 1800-s tier-2 interval that is
    // not one row: the mean rounds to 2^63 in double and is held at
    // INT64_MAX rather than converted out of range.
    const int64_t top = std::numeric_limits<int64_t>::max();
    const Log log = make_log({Row{1000043700, top, 0, top, 0}});
    AveragingNotes notes;
    const std::vector<Row> rows = consolidate(log, rate_row(1000044000, 0, 0), notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(rows[1].in, top);    // 300-s interval inside the one row
    EXPECT_EQ(rows[600].in, top);  // and a 1800-s one
}

TEST(Consolidate, PeaksNeverBelowTheirMean) {
    // 999999999999999999 averaged over a straddling interval comes back as
    // the double 1e18, above the stored peak: the peak is raised to it, as
    // the loader would raise it, so memory equals the reloaded log.
    const int64_t big = 999999999999999999;
    const Log log = make_log({Row{1000000400, 5, big, 5, big},
                              Row{1000000100, 5, big, 5, big}});
    AveragingNotes notes;
    const std::vector<Row> rows = consolidate(log, rate_row(1000000700, 0, 0), notes);
    EXPECT_TRUE(notes.empty());
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(rows[1].time, 1000000400);
    for (const Row& r : rows) {
        EXPECT_GE(r.in_peak, r.in) << r.time;
        EXPECT_GE(r.out_peak, r.out) << r.time;
    }
}

TEST(Consolidate, HistoryWithoutRowsStaysDefined) {
    // Nothing loaded, all storage zero: the walk starts at time 0 and runs
    // below it; every tier row reports the mismatch and holds 0, not 0/0.
    // The first interval, 0 back to -300, is covered for 0 seconds.
    const Log log;
    AveragingNotes notes;
    const std::vector<Row> rows = consolidate(log, rate_row(1000000500, 3, 3), notes);
    ASSERT_GE(rows.size(), 2532u);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].coverage, Coverage::kMismatch);
    EXPECT_EQ(notes[0].covered_seconds, 0);
    int64_t reported = 0;
    for (const AveragingNote& n : notes) {
        EXPECT_EQ(n.coverage, Coverage::kMismatch);
        reported += n.repeats;
    }
    EXPECT_EQ(reported, static_cast<int64_t>(rows.size()) - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].in, 0) << i;
        ASSERT_EQ(rows[i].out, 0) << i;
    }
}

// A log an update wrote at `newest` after a sample at `previous`, every
// row 40 in and 50 out with peaks 60 and 70, edited by `edit`, then loaded.
Log written_log(int64_t newest, int64_t previous,
                const std::function<void(std::string&)>& edit = [](std::string&) {}) {
    std::string text = testing::layout_log_text(newest, previous, "1000", "2000",
                                                [](std::size_t) { return Row{0, 40, 50, 60, 70}; });
    edit(text);
    Log log;
    std::vector<LoadNotice> notices;
    EXPECT_EQ(parse_log(text, "t.log", log, notices), FileLoad::kLoaded);
    return log;
}

// The line of row `row` (0 the newest) in a log's text: where it starts and ends.
std::pair<std::size_t, std::size_t> row_line(const std::string& text, int row) {
    std::size_t start = text.find('\n') + 1;
    for (int i = 0; i < row; ++i) start = text.find('\n', start) + 1;
    return {start, text.find('\n', start) + 1};
}

TEST(Consolidate, WhichLogsAnUpdateWalksIncrementally) {
    constexpr int64_t kPrevious = 1000000020;  // 20 s past a multiple of 300
    constexpr int64_t kNewest = kPrevious + 300;
    constexpr int64_t kDay = 86400;
    const struct {
        const char* why;
        std::function<Log()> make;
        bool incremental;
    } cases[] = {
        {"written by an update five minutes after the one before",
         [] { return written_log(kNewest, kPrevious); }, true},
        {"two updates in the same second: a newest row of no length",
         [] { return written_log(kPrevious, kPrevious); }, true},
        {"forty days between the last two samples: still an update's layout",
         [] { return written_log(kPrevious + 40 * kDay, kPrevious); }, true},
        {"peaks below the rates in the file: loading raises them, so the rows copy as they stand",
         [] {
             return written_log(kNewest, kPrevious, [](std::string& text) {
                 const auto [start, end] = row_line(text, 7);
                 const std::size_t numbers = text.find(' ', start);
                 text.replace(numbers, end - numbers, " 40 50 10 20\n");
             });
         },
         true},
        {"cut: one row's line taken out",
         [] {
             return written_log(kNewest, kPrevious, [](std::string& text) {
                 const auto [start, end] = row_line(text, 900);
                 text.erase(start, end - start);
             });
         },
         false},
        {"edited: row 700's time one second late",
         [] {
             return written_log(kNewest, kPrevious, [](std::string& text) {
                 const auto [start, end] = row_line(text, 700);
                 const std::size_t blank = text.find(' ', start);
                 const int64_t time = std::stoll(text.substr(start, blank - start));
                 text.replace(start, blank - start, std::to_string(time + 1));
             });
         },
         false},
        {"line 1 far beyond row 0: a sample the rows do not hold",
         [] {
             return written_log(kNewest, kPrevious, [](std::string& text) {
                 text.replace(0, text.find(' '), std::to_string(kNewest + 30 * kDay));
             });
         },
         false},
        {"test data's rates, one of them above its peak",
         [] {
             Log log = written_log(kNewest, kPrevious);
             log.set_rates(3, 999, 999);
             return log;
         },
         false},
        {"the oldest rows 800 days above the int64 floor: clear of it",
         [] { return written_log(base::kInt64Min + 800 * kDay, base::kInt64Min + 800 * kDay); },
         true},
        {"the oldest rows held at the int64 floor",
         [] { return written_log(base::kInt64Min + 700 * kDay, base::kInt64Min + 700 * kDay); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Log log = c.make();
        EXPECT_EQ(unchanged_rows_layout(log).has_value(), c.incremental);
        // Whichever walk it takes, an update gives the full walk's bytes.
        NewSample sample{log.newest_sample().time + 300, "5000", "6000", 1000000,
                         CounterKind::kCounter, false};
        UpdatePlan plan;
        EXPECT_EQ(testing::update_differs_from_full_walk(log, sample, plan), "");
    }
}

}  // namespace
}  // namespace korvel::log
