// Counting against a brute-force oracle: month-and-a-half feeds of random
// traffic (bursts, long runs of equal values, gaps, runs killed before the
// store was written, a store left behind for longer than the first tier)
// consolidated in memory as updates do, with every figure of the report
// compared after each counting. Then the cases the feeds do not reach: a
// store behind by years, hand-made first tiers, and starting a store.
#include "log/billing_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "billing_calendar.h"
#include "billing_oracle.h"
#include "billing_traffic.h"
#include "consolidate.h"
#include "log/billing_report.h"
#include "log/billing_text.h"
#include "log/layout.h"

namespace korvel::log {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// A target's history as updates leave it in memory: a fresh start, then
// each sample's row with the loaded history consolidated behind it.
struct Target {
    Log log;
    explicit Target(int64_t run_time) {
        log.set_newest_sample(RawSample{run_time - 300, "x", "0"});
        log.fill_fresh(run_time - 300);
    }
    void update(int64_t time, int64_t in, int64_t out) {
        AveragingNotes notes;
        const std::vector<Row> rows = consolidate(log, Row{time, in, out, in, out}, notes);
        log.replace(rows, RawSample{time, "0", "0"});
    }
};

using testing::BillingOracle;
using testing::BillingTraffic;
using testing::csv_field;

// The rows of `log` as the oracle sees them.
std::vector<testing::OracleRow> rows_of(const Log& log) {
    std::vector<testing::OracleRow> rows;
    for (int i = 0; i < log.valid_rows(); ++i) {
        const Row& r = log.row(static_cast<std::size_t>(i));
        rows.push_back({r.time, r.in, r.out, r.in_peak, r.out_peak});
    }
    return rows;
}

struct Feed {
    const char* why;
    const char* zone;
    int64_t run_time;  // the store starts on a fresh history at this time
    int64_t days;
    uint64_t seed;
    int64_t silence_at;     // a gap in the samples from this time, 0 for none
    int64_t silence_hours;
    int64_t behind_at;      // the store not counted from this time, 0 for none
    int64_t behind_hours;
    // Report fields that show the calendar and the gaps were met.
    struct Check {
        const char* month;
        int column;
        const char* value;  // "+" for any value above 0
    };
    std::vector<Check> checks;
};

void feed_and_compare(const Feed& f) {
    BillingTraffic traffic(f.seed);

    Target target(f.run_time);
    const BillStart started = start_bill(target.log, f.run_time, f.zone);
    ASSERT_EQ(started.status, BillStart::kStarted);
    BillStore store = started.store;
    BillingOracle oracle{f.zone, store.first, store.first, {}};

    int64_t t = f.run_time;
    bool silent_done = false;
    for (int64_t n = 0; t < f.run_time + f.days * kDay; ++n) {
        t = traffic.next_time(t);
        if (f.silence_at && !silent_done && t >= f.silence_at) {
            t += f.silence_hours * kHour;
            silent_done = true;
        }
        const auto [in, out] = traffic.next_rates();
        target.update(t, in, out);

        // A run killed before its store was written, or a store left behind.
        const bool behind = f.behind_at && t >= f.behind_at && t < f.behind_at + f.behind_hours * kHour;
        if (behind || traffic.uniform(40) == 0) continue;
        count_new_rows(store, target.log);
        ASSERT_TRUE(has_update_layout(target.log));
        oracle.see(rows_of(target.log));
        ASSERT_EQ(bill_csv(store), oracle.csv()) << "after the sample at " << t;
        if (n % 16 == 0) {
            const BillParse p = parse_bill(bill_text(store));
            ASSERT_EQ(p.damaged_line, 0) << "after the sample at " << t;
            ASSERT_TRUE(p.store == store) << "after the sample at " << t;
        }
    }
    const std::string csv = bill_csv(store);
    for (const Feed::Check& c : f.checks) {
        const std::string v = csv_field(csv, c.month, c.column);
        if (std::string(c.value) == "+") {
            EXPECT_NE(v.substr(0, 1), "0") << c.month << " column " << c.column << "\n" << csv;
        } else {
            EXPECT_EQ(v, c.value) << c.month << " column " << c.column << "\n" << csv;
        }
    }
}

constexpr int kExpected = 2;
constexpr int kMissed = 3;

TEST(BillingCount, FeedsMatchTheOracle) {
    const Feed feeds[] = {
        {"Berlin from mid-September: October has its extra hour", "Europe/Berlin",
         1726840030,  // 2024-09-20 13:47:10 UTC
         46, 1, 0, 0, 0, 0,
         {{"2024-09", kExpected, "2978"},    // from 15:50 local on the 20th
          {"2024-10", kExpected, "8940"}}},  // 31 days and an hour
        {"a TZ rule from 23:25 on October 31: a first month of 7 intervals, November's extra "
         "hour, a store left 60 hours behind",
         "EST5EDT,M3.2.0,M11.1.0",
         1730431500,  // 2024-11-01 03:25 UTC
         40, 2, 0, 0, 1731542400, 60,
         {{"2024-10", kExpected, "7"}, {"2024-11", kExpected, "8652"}, {"2024-11", kMissed, "+"}}},
        {"UTC over a leap February: 55 silent hours, more than the first tier", "UTC",
         1707523200,  // 2024-02-10 00:00 UTC
         45, 3, 1708560000, 55, 0, 0,
         {{"2024-02", kExpected, "5760"}, {"2024-02", kMissed, "+"}}},
        {"Berlin's TZ rule, another draw", "CET-1CEST,M3.5.0,M10.5.0/3",
         1726840030, 46, 4, 1727900000, 30, 1729000000, 51,
         {{"2024-10", kExpected, "8940"}, {"2024-10", kMissed, "+"}}},
    };
    for (const Feed& f : feeds) {
        SCOPED_TRACE(f.why);
        feed_and_compare(f);
    }
}

// A store never counted while years passed: the months it cannot keep are
// passed over, the 24 it keeps are missed whole, whether it went through
// them one by one or started at the oldest it keeps.
TEST(BillingCount, YearsBehind) {
    using namespace std::chrono;
    const auto utc_month_start = [](int64_t month) {
        const year_month_day d{year{static_cast<int>(month / 12)}, std::chrono::month{static_cast<unsigned>(month % 12 + 1)},
                               std::chrono::day{1}};
        return static_cast<int64_t>(sys_days{d}.time_since_epoch().count()) * kDay;
    };
    const int64_t october_2024 = 2024 * 12 + 9;
    const int64_t back_on = 1728561600;  // 2024-10-10 12:00 UTC
    for (const int64_t started : {int64_t{1579046400}, int64_t{1663200000}, int64_t{1668470400}}) {
        SCOPED_TRACE(started);  // 2020-01-15, 2022-09-15, 2022-11-15
        Target target(started);
        BillStore store = start_bill(target.log, started, "UTC").store;
        target.update(back_on, 7, 9);
        target.update(back_on + 300, 7, 9);
        target.update(back_on + 600, 7, 9);
        const BillCount count = count_new_rows(store, target.log);

        // The first tier after the silence: 599 rows down from the second
        // sample's, back_on + 300.
        const int64_t oldest_start = back_on + 300 - 599 * 300;
        EXPECT_EQ(count.counted, 599);
        EXPECT_EQ(count.missed, (oldest_start - store.first) / 300);
        ASSERT_EQ(store.closed.size(), std::min<std::size_t>(24, static_cast<std::size_t>(
                                                                     october_2024 - BillingOracle::local_month(started))));
        for (std::size_t k = 0; k < store.closed.size(); ++k) {
            const MonthFigures& m = store.closed[k];
            const int64_t month = october_2024 - static_cast<int64_t>(store.closed.size() - k);
            EXPECT_EQ(m.month, month);
            const int64_t expected = (utc_month_start(month + 1) - std::max(store.first, utc_month_start(month))) / 300;
            EXPECT_EQ(m.expected, expected) << month_label(month);
            EXPECT_EQ(m.missed, expected) << month_label(month);
            EXPECT_EQ(m.intervals, 0);
            EXPECT_EQ(m.in_p95, std::nullopt);
        }
        const MonthFigures now = current_figures(store);
        EXPECT_EQ(now.month, october_2024);
        EXPECT_EQ(now.missed, (oldest_start - utc_month_start(october_2024)) / 300);
        EXPECT_EQ(now.intervals, 599);
        EXPECT_EQ(now.in_p95, 7);
        EXPECT_EQ(now.sum_p95, 16);
        EXPECT_EQ(now.out_total, 599 * 9 * 300);
    }
}

// Only rows on the grid that end exactly one step after the next row are
// five-minute values; row 0 never is.
TEST(BillingCount, FirstTierRows) {
    struct Case {
        const char* why;
        std::vector<int64_t> times;  // newest first; each row's in is its index
        int64_t counted_to;
        std::vector<int64_t> counted_in;  // the kept in values, largest first
        int64_t missed;
    };
    const Case cases[] = {
        {"the previous sample's row off the grid is passed",
         {1000000620, 1000000320, 1000000200, 999999900, 999999600, 999999300}, 999999600, {3, 2}, 0},
        {"the previous sample's row on the grid counts",
         {1000000500, 1000000200, 999999900, 999999600, 999999300}, 999999600, {2, 1}, 0},
        {"row 0 on the grid never counts", {1000000500, 1000000200, 999999900}, 1000000200, {}, 0},
        {"a row covering 600 s ends the tier", {1000000500, 1000000200, 999999600, 999999300}, 999999000, {}, 0},
        {"a row before the look-ahead covers back to 0", {1000000500, 1000000200}, 999999900, {}, 0},
        {"a store behind: the intervals before the oldest row are missed",
         {1000000500, 1000000200, 999999900, 999999600, 999999300}, 999990000, {3, 2, 1}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Row> rows;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const auto v = static_cast<int64_t>(i);
            rows.push_back(Row{c.times[i], v, v, v, v});
        }
        Log log;
        log.replace(rows, RawSample{c.times[0], "1", "1"});
        BillStore store;
        store.zone = "UTC";
        store.first = c.counted_to;
        store.counted_to = c.counted_to;
        const MonthSpan span = month_holding(c.counted_to, "UTC");
        store.current.month = span.month;
        store.current.start = span.start;
        store.current.end = span.end;

        const BillCount count = count_new_rows(store, log);
        EXPECT_EQ(store.current.in, c.counted_in);
        EXPECT_EQ(count.counted, static_cast<int64_t>(c.counted_in.size()));
        EXPECT_EQ(count.missed, c.missed);
        EXPECT_EQ(store.current.missed, c.missed);
    }
}

// A log edited by hand can hold rates below 0: they are kept as values, but
// add nothing to a total, whose store must read back.
TEST(BillingCount, RatesBelowZeroAreNoTraffic) {
    const std::vector<Row> rows = {{1000000500, 0, 0, 0, 0},
                                   {1000000200, -7, 5, 0, 5},
                                   {999999900, 3, -9223372036854775807, 3, 0},
                                   {999999600, 1, 1, 1, 1}};
    Log log;
    log.replace(rows, RawSample{rows[0].time, "1", "1"});
    BillStore store = start_bill(log, rows[0].time, "UTC").store;
    store.first = store.counted_to = 999999600;
    count_new_rows(store, log);
    EXPECT_EQ(store.current.intervals, 2);
    EXPECT_EQ(store.current.in_total, 3 * 300);  // the -7 adds nothing
    EXPECT_EQ(store.current.out_total, 5 * 300);
    EXPECT_EQ(store.current.in, (std::vector<int64_t>{3, -7}));
    const BillParse p = parse_bill(bill_text(store));
    EXPECT_EQ(p.damaged_line, 0);
    EXPECT_TRUE(p.store == store);
}

TEST(BillingCount, StartAfterTheNewestSample) {
    struct Case {
        const char* why;
        RawSample sample;
        int64_t run_time;
        std::string zone;
        BillStart::Status status;
        int64_t first;
    };
    const Case cases[] = {
        {"a sample between grid times", {1000000120, "5", "6"}, 1000000400, "UTC", BillStart::kStarted, 1000000200},
        {"a sample on the grid", {1000000200, "5", "6"}, 1000000400, "UTC", BillStart::kStarted, 1000000200},
        {"no sample yet: the run's time", {1000000000, "x", "0"}, 1000000050, "UTC", BillStart::kStarted,
         1000000200},
        {"a zone file outside the database", {1000000200, "5", "6"}, 1000000400, ":/tmp/zone",
         BillStart::kZoneNotStorable, 0},
        {"a zone with a line feed", {1000000200, "5", "6"}, 1000000400, "UTC\nzone", BillStart::kZoneNotStorable,
         0},
        {"a sample before 1970", {-600, "5", "6"}, 1000000400, "UTC", BillStart::kOutOfCalendar, 0},
        {"a sample in the year 9999's last month", {253399622400, "5", "6"}, 1000000400, "UTC",
         BillStart::kOutOfCalendar, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Log log;
        log.replace(std::vector<Row>{Row{c.sample.time, 0, 0, 0, 0}}, c.sample);
        const BillStart s = start_bill(log, c.run_time, c.zone);
        EXPECT_EQ(s.status, c.status);
        if (s.status != BillStart::kStarted) continue;
        EXPECT_EQ(s.store.first, c.first);
        EXPECT_EQ(s.store.counted_to, c.first);
        const MonthSpan span = month_holding(c.first, c.zone);
        EXPECT_EQ(s.store.current.month, span.month);
        EXPECT_EQ(s.store.current.start, span.start);
        EXPECT_EQ(s.store.current.end, span.end);
        EXPECT_EQ(bill_csv(s.store),
                  "month,intervals,expected,missed,in_p95,out_p95,max_p95,sum_p95,in_max,out_max,in_total,out_total\n"
                  "2001-09,0,0,0,,,,,,,0,0\n");
    }
}

}  // namespace
}  // namespace korvel::log
