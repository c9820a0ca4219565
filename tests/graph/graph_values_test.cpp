// The second pass and what reaches the drawing: pixel heights with clipping,
// the peak smoothing, percentage heights, grid marks and labels in local
// time, the scale as the style's prefixes make it, and the refusal of a
// graph past the drawing limits. Logs are built by hand with one 300-second
// row per day-graph column.
#include "graph/graph_values.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korvel::graph {
namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kT = 1704060000;  // 2024-01-01 00:00 at UTC+2, a multiple of 1800
constexpr int64_t kBoth = kMarkMinor | kMarkMajor;

struct Rates {
    int64_t in, out, in_peak, out_peak;
};

// Rows ending at t0, t0 - spacing, ... newest first, then the zero rows.
log::Log make_log(int64_t t0, int64_t spacing, const std::vector<Rates>& rates) {
    std::vector<log::Row> rows;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const Rates& r = rates[i];
        rows.push_back(log::Row{t0 - static_cast<int64_t>(i) * spacing, r.in, r.out, r.in_peak,
                                r.out_peak});
    }
    log::Log log;
    log.replace(rows, log::RawSample{});
    return log;
}

GraphRequest day_request(int32_t maxx) {
    GraphRequest a;
    a.columns = maxx;
    a.data_height = 100;
    a.seconds_per_column = 300;
    a.tick_intervals = 4;
    a.peaks = false;
    return a;
}

// A graph these logs always allow: computed, whatever the values.
GraphComputation compute(const GraphRequest& a, const log::Log& log, const GraphStyle& s,
                         int64_t sample_time) {
    GraphComputation r = compute_graph(a, log, s, sample_time);
    EXPECT_EQ(r.status, GraphComputation::kComputed);
    return r;
}

// Configured maxima of 400 with 4 ticks and no peaks put the top edge at 400
// (100 per tick), so a height is value / 4 whatever the peaks are.
TEST(SecondPass, HeightsScaleToMaxyAndClip) {
    struct Case {
        const char* why;
        Rates r;
        int32_t bits;
        int64_t in, out, in_peak, out_peak;
    };
    const Case cases[] = {
        {"200 of 400 is half the height, 100 a quarter", {200, 100, 200, 100}, 0,
         50, 25, 50, 25},
        {"the top edge exactly: maxy", {400, 400, 400, 400}, 0, 100, 100, 100, 100},
        {"peaks above the top edge clip at maxy", {200, 100, 1000, 401}, 0, 50, 25, 100, 100},
        {"a peak at the int64 limit clips, times 8 for bits as well", {0, 0, kMax64, kMax64}, 1,
         0, 0, 100, 100},
        {"bits: 200 x 8 of the top edge 400 x 8 is half", {200, 400, 200, 400}, 1, 50, 100, 50,
         100},
        {"negative rates have no lower bound", {-100, 0, 0, 0}, 0, -25, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request(1);
        a.maxvi = a.maxvo = 400;
        a.bits = c.bits;
        const GraphComputation r = compute(a, make_log(kT, 300, {c.r}), GraphStyle{}, kT);
        ASSERT_EQ(r.values.columns.size(), 1u);
        EXPECT_DOUBLE_EQ(r.values.top_value, 400.0 * (1 + 7 * c.bits));
        const Column& h = r.values.columns[0];
        EXPECT_EQ(h.in, c.in);
        EXPECT_EQ(h.out, c.out);
        EXPECT_EQ(h.in_peak, c.in_peak);
        EXPECT_EQ(h.out_peak, c.out_peak);
        EXPECT_EQ(h.percent, 0);
    }
}

// Towards older columns a drop is halved against the already smoothed newer
// neighbour, a rise is taken at once: raw heights 100, 80, 80, 95, 20.
TEST(SecondPass, PeakDropsAreSmoothedTowardsTheOlderSide) {
    GraphRequest a = day_request(5);
    a.maxvi = a.maxvo = 400;
    const log::Log log = make_log(kT, 300,
                                  {{0, 0, 400, 0}, {0, 0, 320, 0}, {0, 0, 320, 0},
                                   {0, 0, 380, 0}, {0, 0, 80, 0}});
    const GraphComputation r = compute(a, log, GraphStyle{}, kT);
    std::vector<int64_t> in_peak;
    for (const Column& h : r.values.columns) in_peak.push_back(h.in_peak);
    // 100; (80 + 100) / 2 = 90; (80 + 90) / 2 = 85; 95 rises; (20 + 95) / 2 = 57.
    EXPECT_EQ(in_peak, (std::vector<int64_t>{100, 90, 85, 95, 57}));
}

TEST(SecondPass, PercentHeightIsTheRatioCappedAtOne) {
    GraphStyle s;
    s.percentage = true;
    GraphRequest a = day_request(4);
    a.maxvi = a.maxvo = 400;
    // in = 2 x out caps at 1; in = out / 2; out 0 gives 0; in = out / 3 truncates 33.3.
    const log::Log log = make_log(kT, 300,
                                  {{200, 100, 200, 100}, {50, 100, 50, 100}, {100, 0, 100, 0},
                                   {100, 300, 100, 300}});
    const GraphComputation r = compute(a, log, s, kT);
    ASSERT_EQ(r.values.columns.size(), 4u);
    EXPECT_EQ(r.values.columns[0].percent, 100);
    EXPECT_EQ(r.values.columns[1].percent, 50);
    EXPECT_EQ(r.values.columns[2].percent, 0);
    EXPECT_EQ(r.values.columns[3].percent, 33);
}

// Marks and labels come from the local time of the row at the cursor. The
// zone is UTC+2 without summer time, so UTC would give other marks.
class LocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        had_ = tz != nullptr;
        setenv("TZ", "<+02>-2", 1);
        tzset();
    }
    void TearDown() override {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(LocalTime, MarksAndLabelsPerGraphType) {
    struct Case {
        const char* why;
        int32_t step;
        int64_t T;  // newest row and the sample time, a multiple of the type's base
        std::size_t x;
        GraphType type;
        int64_t mark;
        const char* label;
    };
    const Case cases[] = {
        {"day, local midnight (22:00 UTC): major mark and 0", 300, kT, 0, GraphType::kDay,
         kBoth, "0"},
        {"day, 23:00 the evening before: mark, odd hour", 300, kT, 12, GraphType::kDay,
         kMarkMinor, ""},
        {"day, 22:00: label 22", 300, kT, 24, GraphType::kDay, kMarkMinor, "22"},
        {"day, 23:55: nothing", 300, kT, 1, GraphType::kDay, 0, ""},
        {"week, Monday 1 January midnight: major", 1800, kT, 0, GraphType::kWeek, kBoth, ""},
        {"week, Sunday midnight: ordinary", 1800, kT, 48, GraphType::kWeek, kMarkMinor, ""},
        {"week, Monday noon (10:00 UTC): Mon", 1800, kT + 12 * 3600, 0, GraphType::kWeek, 0,
         "Mon"},
        {"week, Sunday noon: Sun", 1800, kT + 12 * 3600, 48, GraphType::kWeek, 0, "Sun"},
        {"month, Thursday 4 January 12:00 local: week number", 7200, kT + 3 * 86400 + 12 * 3600,
         0, GraphType::kMonth, 0, "Week 01"},
        {"month, Monday 1 January 00:00 local: both marks", 7200, kT + 3 * 86400 + 12 * 3600,
         42, GraphType::kMonth, kBoth, ""},
        {"year, 1 January 02:00 local: both marks", 86400, kT + 7200, 0, GraphType::kYear, kBoth,
         ""},
        {"year, 15 December: Dec", 86400, kT + 7200, 17, GraphType::kYear, 0, "Dec"},
        {"year, 1 December: ordinary", 86400, kT + 7200, 31, GraphType::kYear, kMarkMinor, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request(static_cast<int32_t>(c.x) + 1);
        a.seconds_per_column = c.step;
        const log::Log log =
            make_log(c.T, c.step, std::vector<Rates>(c.x + 2, Rates{1, 1, 1, 1}));
        const GraphComputation r = compute(a, log, GraphStyle{}, c.T);
        EXPECT_EQ(r.type, c.type);
        ASSERT_EQ(r.values.columns.size(), c.x + 1);
        EXPECT_EQ(r.values.columns[c.x].mark, c.mark);
        EXPECT_EQ(r.values.labels[c.x], c.label);
        EXPECT_TRUE(r.notes.empty()) << "every column covered by the rows";
    }
}

TEST_F(LocalTime, WeekLetterPicksTheConversion) {
    // Thursday 2 January 2020 12:00 local (10:00 UTC, a multiple of 7200):
    // %W counts weeks from the first Monday (00), ISO %V says week 01.
    const int64_t T = 1577959200;
    const std::pair<char, const char*> cases[] = {{'W', "Week 00"}, {'V', "Week 01"},
                                                  {'\0', ""}};
    for (const auto& [letter, label] : cases) {
        SCOPED_TRACE(letter);
        GraphStyle s;
        s.week_letter = letter;
        GraphRequest a = day_request(1);
        a.seconds_per_column = 7200;
        const GraphComputation r =
            compute(a, make_log(T, 7200, {{1, 1, 1, 1}, {1, 1, 1, 1}}), s, T);
        ASSERT_EQ(r.values.labels.size(), 1u);
        EXPECT_EQ(r.values.labels[0], label);
    }
}

TEST_F(LocalTime, RowSpanningSeveralColumnsMarksEachOfThem) {
    // Rows 1800 s apart on a day graph: the cursor stays on the midnight row
    // for six columns, so all six take its time; the seventh takes 23:30.
    const GraphComputation r =
        compute(day_request(7), make_log(kT, 1800, {{1, 1, 1, 1}, {1, 1, 1, 1}}), GraphStyle{}, kT);
    ASSERT_EQ(r.values.columns.size(), 7u);
    for (std::size_t x = 0; x < 6; ++x) {
        EXPECT_EQ(r.values.columns[x].mark, kBoth) << x;
        EXPECT_EQ(r.values.labels[x], "0") << x;
    }
    EXPECT_EQ(r.values.columns[6].mark, 0);
}

// The style's prefix list and prefix factor reach the scale the values
// carry; the numbers are the scale table's rows for the same inputs.
TEST(GraphValues, ScaleReachesTheValues) {
    struct Case {
        const char* why;
        std::optional<std::string> prefixes;
        int64_t prefix_factor;
        int64_t maxvi;
        const char* unit_prefix;
        double tick_value, top_value;
    };
    const Case cases[] = {
        {"',k,M', 8000 / 4 = 2000 per tick: item 1, k", ",k,M", 1000, 8000, "k", 2, 8000},
        {"the built-in prefixes give the same k", std::nullopt, 1000, 8000, "k", 2, 8000},
        {"',k' ends at k: 5 x 10^6 per tick shows as 5000 k, not 5 M", ",k", 1000, 20000000, "k",
         5000, 2e7},
        {"the built-in list goes on to M: 5 M", std::nullopt, 1000, 20000000, "M", 5, 2e7},
        {"prefix factor 1024: same axis numbers, top edge 2 x 4 x 1024", std::nullopt, 1024, 8000,
         "k", 2, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.prefixes = c.prefixes;
        s.prefix_factor = c.prefix_factor;
        GraphRequest a = day_request(1);
        a.maxvi = c.maxvi;
        const GraphComputation r = compute(a, make_log(kT, 300, {{0, 0, 0, 0}}), s, kT);
        EXPECT_EQ(r.values.unit_prefix, c.unit_prefix);
        EXPECT_DOUBLE_EQ(r.values.tick_value, c.tick_value);
        EXPECT_DOUBLE_EQ(r.values.top_value, c.top_value);
    }
}

TEST(GraphValues, ConfiguredMaximaForTheMaximumLines) {
    struct Case {
        const char* why;
        int64_t maxvi, maxvo;
        int32_t bits;
        int64_t in_limit, out_limit;
    };
    const Case cases[] = {
        {"absolute values times 8 for bits", -100, 50, 1, 800, 400},
        {"times 8 beyond int64 saturates", kMax64, kMax64 / 4, 1, kMax64, kMax64},
        {"|int64 min| does not fit: saturates", kMin64, 0, 0, kMax64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request(1);
        a.maxvi = c.maxvi;
        a.maxvo = c.maxvo;
        a.bits = c.bits;
        const GraphComputation r = compute(a, make_log(kT, 300, {{0, 0, 0, 0}}), GraphStyle{}, kT);
        EXPECT_EQ(r.values.in_limit, c.in_limit);
        EXPECT_EQ(r.values.out_limit, c.out_limit);
    }
}

TEST(GraphValues, NegativeMaxxIsNoColumns) {
    const GraphComputation r =
        compute(day_request(-5), make_log(kT, 300, {{100, 100, 100, 100}}), GraphStyle{}, kT);
    EXPECT_TRUE(r.values.columns.empty());
    EXPECT_TRUE(r.values.labels.empty());
    EXPECT_EQ(r.summary, std::vector<int64_t>(8, 0));
}

// A graph past the drawing limits is refused before anything is computed:
// no summary values, no columns. Canvas W = maxx x xscale + 100 (+ 30 with
// the percentage), H = maxy x yscale + 35. The allowed rows sit exactly at
// or just inside a limit and get their 8 or 11 summary values.
TEST(GraphValues, PastTheDrawingLimitsNothingIsComputed) {
    struct Case {
        const char* why;
        int32_t maxx, maxy;
        double xscale, yscale;
        bool percentage;
        GraphComputation::Status status;
        std::size_t summary;
    };
    const Case cases[] = {
        {"400 x 2499.75 + 100: exactly 1,000,000 wide", 400, 100, 2499.75, 1, false,
         GraphComputation::kComputed, 8},
        {"400 x 2501 + 100 = 1,000,500 wide", 400, 100, 2501, 1, false,
         GraphComputation::kTooLarge, 0},
        {"the percentage scale's 30 pixels: 400 x 2499 + 130 = 999,730", 400, 10, 2499, 1, true,
         GraphComputation::kComputed, 11},
        {"and 400 x 2499.8 + 130 = 1,000,050 is too wide", 400, 10, 2499.8, 1, true,
         GraphComputation::kTooLarge, 0},
        {"H = 999,965 + 35: exactly 1,000,000 high (and 2 x 10^8 pixels)", 100, 999965, 1, 1,
         false, GraphComputation::kComputed, 8},
        {"H = 999,966 + 35: one pixel higher", 100, 999966, 1, 1, false,
         GraphComputation::kTooLarge, 0},
        {"1,000,001 columns on a narrow canvas", 1000001, 100, 0.0001, 1, false,
         GraphComputation::kTooLarge, 0},
        {"65536 columns of lines 4096 high: exactly 2^28", 65536, 4061, 0.0001, 1, false,
         GraphComputation::kComputed, 8},
        {"65537 columns of lines 4096 high", 65537, 4061, 0.0001, 1, false,
         GraphComputation::kTooLarge, 0},
    };
    const log::Log log = make_log(kT, 300, {{100, 100, 100, 100}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request(c.maxx);
        a.data_height = c.maxy;
        a.xscale = c.xscale;
        a.yscale = c.yscale;
        GraphStyle s;
        s.percentage = c.percentage;
        const GraphComputation r = compute_graph(a, log, s, kT);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.summary.size(), c.summary);
        EXPECT_EQ(r.values.columns.size(), c.status == GraphComputation::kComputed
                                               ? static_cast<std::size_t>(c.maxx)
                                               : 0u);
        EXPECT_TRUE(r.notes.empty());
    }
}

// Percentage lines in-process: 3 (largest ratio), 6 (ratio of the sums) and
// 9 (ratio of column 0) join the eight.
TEST(Summary, PercentageLines) {
    struct Case {
        const char* why;
        std::vector<Rates> rows;
        std::vector<int64_t> lines;
    };
    const Case cases[] = {
        {"column 0 in 50 out 200 (25 %), column 1 in 300 out 200 (150 %): max 150, "
         "sums 350 / 400 = 87.5 % rounds to 88, latest 25",
         {{50, 200, 50, 200}, {300, 200, 300, 200}},
         {300, 200, 150, 175, 200, 88, 50, 200, 25, 175, 200}},
        {"column 0 has out 0: line 9 is 0 and the column is left out of line 3 (column 1's "
         "50 %); the sums give 100 x 100 / 100",
         {{50, 0, 50, 0}, {50, 100, 50, 100}},
         {50, 100, 50, 50, 50, 100, 50, 0, 0, 50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.percentage = true;
        const GraphComputation r = compute(day_request(static_cast<int32_t>(c.rows.size())),
                                           make_log(kT, 300, c.rows), s, kT);
        EXPECT_EQ(r.summary, c.lines);
    }
}

}  // namespace
}  // namespace korvel::graph
