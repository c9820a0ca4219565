// The second pass and what reaches the drawing: pixel heights with clipping,
// the peak smoothing, percentage heights, grid marks and labels in local
// time, and the scale written into GraphValues and the settings. Logs are
// built by hand with one 300-second row per day-graph column.
#include "graph/graph_values.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "korvel/fatal.h"

namespace korvel {
namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kT = 1704060000;  // 2024-01-01 00:00 at UTC+2, a multiple of 1800

struct Rates {
    int64_t in, out, inmax, outmax;
};

// Rows ending at t0, t0 - spacing, ... newest first, then the zero rows.
Log make_log(int64_t t0, int64_t spacing, const std::vector<Rates>& rates) {
    Log log;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const Rates& r = rates[i];
        log.history[i] = HISTORY{t0 - static_cast<int64_t>(i) * spacing, r.in, r.out, 0,
                                 r.inmax, r.outmax};
    }
    log.histvalid = static_cast<int>(rates.size());
    return log;
}

ImageArgs day_args(int32_t maxx) {
    ImageArgs a;
    a.maxx = maxx;
    a.maxy = 100;
    a.step = 300;
    a.ytics = 4;
    a.peak = 0;
    return a;
}

struct Outcome {
    GraphValues g;
    std::vector<long long> lines;  // the summary lines
    std::string err;
};

Outcome run(const ImageArgs& a, const Log& log, Settings& s, int64_t NOW) {
    Outcome r;
    std::FILE* out = std::tmpfile();
    ::testing::internal::CaptureStderr();
    r.g = graph_values(a, log, s, NOW, out);
    r.err = ::testing::internal::GetCapturedStderr();
    std::rewind(out);
    long long v = 0;
    while (std::fscanf(out, "%lld", &v) == 1) r.lines.push_back(v);
    std::fclose(out);
    return r;
}

// Configured maxima of 400 with 4 ticks and peak 0 put the top edge at 400
// (100 per tick), so a height is value / 4 whatever the peaks are.
TEST(SecondPass, HeightsScaleToMaxyAndClip) {
    struct Case {
        const char* why;
        Rates r;
        int32_t bits;
        int64_t in, out, inmax, outmax;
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
        Settings s;
        ImageArgs a = day_args(1);
        a.maxvi = a.maxvo = 400;
        a.bits = c.bits;
        const Outcome r = run(a, make_log(kT, 300, {c.r}), s, kT);
        ASSERT_EQ(r.g.lhist.size(), 1u);
        EXPECT_DOUBLE_EQ(r.g.nmax, 400.0 * (1 + 7 * c.bits));
        const HISTORY& h = r.g.lhist[0];
        EXPECT_EQ(h.in, c.in);
        EXPECT_EQ(h.out, c.out);
        EXPECT_EQ(h.inmax, c.inmax);
        EXPECT_EQ(h.outmax, c.outmax);
        EXPECT_EQ(h.percent, 0);
    }
}

// Towards older columns a drop is halved against the already smoothed newer
// neighbour, a rise is taken at once: raw heights 100, 80, 80, 95, 20.
TEST(SecondPass, PeakDropsAreSmoothedTowardsTheOlderSide) {
    Settings s;
    ImageArgs a = day_args(5);
    a.maxvi = a.maxvo = 400;
    const Log log = make_log(kT, 300,
                             {{0, 0, 400, 0}, {0, 0, 320, 0}, {0, 0, 320, 0}, {0, 0, 380, 0},
                              {0, 0, 80, 0}});
    const Outcome r = run(a, log, s, kT);
    std::vector<int64_t> inmax;
    for (const HISTORY& h : r.g.lhist) inmax.push_back(h.inmax);
    // 100; (80 + 100) / 2 = 90; (80 + 90) / 2 = 85; 95 rises; (20 + 95) / 2 = 57.
    EXPECT_EQ(inmax, (std::vector<int64_t>{100, 90, 85, 95, 57}));
}

TEST(SecondPass, PercentHeightIsTheRatioCappedAtOne) {
    Settings s;
    s.options = kOptPercent;
    ImageArgs a = day_args(4);
    a.maxvi = a.maxvo = 400;
    // in = 2 x out caps at 1; in = out / 2; out 0 gives 0; in = out / 3 truncates 33.3.
    const Log log = make_log(kT, 300,
                             {{200, 100, 200, 100}, {50, 100, 50, 100}, {100, 0, 100, 0},
                              {100, 300, 100, 300}});
    const Outcome r = run(a, log, s, kT);
    ASSERT_EQ(r.g.lhist.size(), 4u);
    EXPECT_EQ(r.g.lhist[0].percent, 100);
    EXPECT_EQ(r.g.lhist[1].percent, 50);
    EXPECT_EQ(r.g.lhist[2].percent, 0);
    EXPECT_EQ(r.g.lhist[3].percent, 33);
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
        int64_t T;  // newest row and NOW, a multiple of the type's base
        std::size_t x;
        int64_t mark;
        const char* label;
    };
    const Case cases[] = {
        {"day, local midnight (22:00 UTC): major mark and 0", 300, kT, 0, 3, "0"},
        {"day, 23:00 the evening before: mark, odd hour", 300, kT, 12, 1, ""},
        {"day, 22:00: label 22", 300, kT, 24, 1, "22"},
        {"day, 23:55: nothing", 300, kT, 1, 0, ""},
        {"week, Monday 1 January midnight: major", 1800, kT, 0, 3, ""},
        {"week, Sunday midnight: ordinary", 1800, kT, 48, 1, ""},
        {"week, Monday noon (10:00 UTC): Mon", 1800, kT + 12 * 3600, 0, 0, "Mon"},
        {"week, Sunday noon: Sun", 1800, kT + 12 * 3600, 48, 0, "Sun"},
        {"month, Thursday 4 January 12:00 local: week number", 7200, kT + 3 * 86400 + 12 * 3600,
         0, 0, "Week 01"},
        {"month, Monday 1 January 00:00 local: both marks", 7200, kT + 3 * 86400 + 12 * 3600,
         42, 3, ""},
        {"year, 1 January 02:00 local: both marks", 86400, kT + 7200, 0, 3, ""},
        {"year, 15 December: Dec", 86400, kT + 7200, 17, 0, "Dec"},
        {"year, 1 December: ordinary", 86400, kT + 7200, 31, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Settings s;
        ImageArgs a = day_args(static_cast<int32_t>(c.x) + 1);
        a.step = c.step;
        const Log log = make_log(c.T, c.step, std::vector<Rates>(c.x + 2, Rates{1, 1, 1, 1}));
        const Outcome r = run(a, log, s, c.T);
        ASSERT_EQ(r.g.lhist.size(), c.x + 1);
        EXPECT_EQ(r.g.lhist[c.x].time, c.mark);
        EXPECT_EQ(r.g.graph_label[c.x], c.label);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(LocalTime, WeekFormatPicksTheConversion) {
    // Thursday 2 January 2020 12:00 local (10:00 UTC, a multiple of 7200):
    // %W counts weeks from the first Monday (00), ISO %V says week 01.
    const int64_t T = 1577959200;
    const std::pair<char, const char*> cases[] = {{'W', "Week 00"}, {'V', "Week 01"},
                                                  {'\0', ""}};
    for (const auto& [letter, label] : cases) {
        SCOPED_TRACE(letter);
        Settings s;
        s.weekformat = letter;
        ImageArgs a = day_args(1);
        a.step = 7200;
        const Outcome r = run(a, make_log(T, 7200, {{1, 1, 1, 1}, {1, 1, 1, 1}}), s, T);
        EXPECT_EQ(r.g.graph_label[0], label);
    }
}

TEST_F(LocalTime, RowSpanningSeveralColumnsMarksEachOfThem) {
    // Rows 1800 s apart on a day graph: the cursor stays on the midnight row
    // for six columns, so all six take its time; the seventh takes 23:30.
    Settings s;
    const Outcome r = run(day_args(7), make_log(kT, 1800, {{1, 1, 1, 1}, {1, 1, 1, 1}}), s, kT);
    for (std::size_t x = 0; x < 6; ++x) {
        EXPECT_EQ(r.g.lhist[x].time, 3) << x;
        EXPECT_EQ(r.g.graph_label[x], "0") << x;
    }
    EXPECT_EQ(r.g.lhist[6].time, 0);
}

TEST(GraphValues, ScaleReachesTheDrawingAndTheSettings) {
    Settings s;
    s.kMG = ",k,M";
    s.kMGcopy.assign(5, '\0');
    ImageArgs a = day_args(1);
    a.maxvi = 8000;  // 2000 per tick: item 1 of the list
    const Outcome r = run(a, make_log(kT, 300, {{0, 0, 0, 0}}), s, kT);
    EXPECT_EQ(s.kMGnumber, 2);
    EXPECT_EQ(s.kMGcopy, std::string(",k\0M\0", 5));
    EXPECT_EQ(r.g.short_si_out, "k");
    EXPECT_DOUBLE_EQ(r.g.sca_max_q, 2);
    EXPECT_DOUBLE_EQ(r.g.nmax, 8000);

    Settings d;
    const Outcome r2 = run(a, make_log(kT, 300, {{0, 0, 0, 0}}), d, kT);
    EXPECT_EQ(d.kMGnumber, 4);
    EXPECT_EQ(r2.g.short_si_out, "k");
}

TEST(GraphValues, ConfiguredMaximaForTheMaximumLines) {
    struct Case {
        const char* why;
        int64_t maxvi, maxvo;
        int32_t bits;
        int64_t origmaxvi, origmaxvo;
    };
    const Case cases[] = {
        {"absolute values times 8 for bits", -100, 50, 1, 800, 400},
        {"times 8 beyond int64 saturates", kMax64, kMax64 / 4, 1, kMax64, kMax64},
        {"|int64 min| does not fit: saturates", kMin64, 0, 0, kMax64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Settings s;
        ImageArgs a = day_args(1);
        a.maxvi = c.maxvi;
        a.maxvo = c.maxvo;
        a.bits = c.bits;
        const Outcome r = run(a, make_log(kT, 300, {{0, 0, 0, 0}}), s, kT);
        EXPECT_EQ(r.g.origmaxvi, c.origmaxvi);
        EXPECT_EQ(r.g.origmaxvo, c.origmaxvo);
    }
}

TEST(GraphValues, NegativeMaxxIsNoColumns) {
    Settings s;
    const Outcome r = run(day_args(-5), make_log(kT, 300, {{100, 100, 100, 100}}), s, kT);
    EXPECT_TRUE(r.g.lhist.empty());
    EXPECT_TRUE(r.g.graph_label.empty());
    EXPECT_EQ(r.lines, std::vector<long long>(8, 0));
}

// Percentage lines in-process: 3 (largest ratio), 6 (ratio of the sums) and
// 9 (ratio of column 0) join the eight.
TEST(Summary, PercentageLines) {
    struct Case {
        const char* why;
        std::vector<Rates> rows;
        std::vector<long long> lines;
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
        Settings s;
        s.options = kOptPercent;
        const Outcome r = run(day_args(static_cast<int32_t>(c.rows.size())),
                          make_log(kT, 300, c.rows), s, kT);
        EXPECT_EQ(r.lines, c.lines);
    }
}

}  // namespace
}  // namespace korvel
