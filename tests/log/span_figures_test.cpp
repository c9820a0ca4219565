// A span's 95th percentile and totals against brute force: the span cut
// into slots of `unit` seconds (a unit every row boundary is a multiple of),
// each slot given the rates of the one row that covers it, found by a
// search of the rows' times; rows that are no data (the oldest, whose start
// the log does not hold, and the all-zero rows a history begins with) give
// no slot. The percentile is then the slots' values sorted, at the nearest
// rank ceil(95 n / 100); the totals the slots' rates times `unit`, summed in
// 128 bits. Histories are laid out as the consolidation writes them, on
// graphs' spans as compute_graph lays out their columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "billing_traffic.h"
#include "written_rows.h"
#include "log/history.h"
#include "log/span_percentile.h"
#include "log/span_totals.h"

namespace korvel::log {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using Rates = std::function<std::pair<int64_t, int64_t>(int row)>;
// Makes the rates of one history, from its newest row on.
using Traffic = std::function<Rates()>;

// Rows as an update writes them, the newest at `newest`; each row's peaks
// are its rates.
std::vector<Row> tiered_rows(int64_t newest, const Traffic& traffic) {
    std::vector<Row> rows;
    const Rates rates = traffic();
    for (const int64_t t : testing::written_row_times(newest)) {
        const auto [in, out] = rates(static_cast<int>(rows.size()));
        rows.push_back({t, in, out, in, out});
    }
    return rows;
}

// Billing's random traffic: repeated values, bursts, rates near the limit.
Traffic random_traffic(uint64_t seed) {
    return [seed]() -> Rates {
        auto traffic = std::make_shared<testing::BillingTraffic>(seed);
        return [traffic](int) {
            const testing::BillingTraffic::Rates r = traffic->next_rates();
            return std::pair{r.in, r.out};
        };
    };
}

// Traffic for the newest `rows` rows only: the older ones are the zeros a
// history begins with.
Traffic begun_rows_ago(int rows, uint64_t seed) {
    return [rows, seed]() -> Rates {
        Rates traffic = random_traffic(seed)();
        return [traffic, rows](int i) {
            return i < rows ? traffic(i) : std::pair<int64_t, int64_t>{};
        };
    };
}

// In and out at the int64 limits and near them, of both signs.
Traffic limits() {
    return [] {
        return [](int i) { return i % 3 == 0 ? std::pair{kMax, kMax} : std::pair{kMin, kMax - i}; };
    };
}

// The graph's newest column ends on a multiple of its type's base.
int64_t newest_column_end(int64_t run_time, int32_t step) {
    const int64_t base = step > 7200 ? 86400 : step > 1800 ? 7200 : step > 300 ? 1800 : 300;
    return run_time / base * base;
}

// Rows 0 .. this - 1 of `rows` are data.
std::size_t data_rows(const std::vector<Row>& rows) {
    std::size_t k = rows.size();
    while (k > 0 && rows[k - 1].in == 0 && rows[k - 1].out == 0) --k;  // peaks are the rates
    return rows.empty() ? 0 : std::min(k, rows.size() - 1);
}

// The data row under each slot of `span`.
std::vector<Row> slots(const std::vector<Row>& rows, TimeSpan span, int64_t unit) {
    EXPECT_EQ((span.end - span.start) % unit, 0) << "the span is no whole number of slots";
    std::vector<Row> under;
    const std::size_t data = data_rows(rows);
    for (int64_t s = span.end; s > span.start; s -= unit) {
        // The oldest row that ends at s or later covers the slot ending at s.
        const auto later = std::partition_point(rows.begin(), rows.end(),
                                                [s](const Row& r) { return r.time >= s; });
        if (later == rows.begin()) continue;  // after the newest row
        const auto i = static_cast<std::size_t>(later - rows.begin()) - 1;
        if (i >= data) continue;
        EXPECT_LE(rows[i + 1].time, s - unit) << "a slot crosses rows at " << s;
        under.push_back(rows[i]);
    }
    return under;
}

int64_t held_sum(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return a > 0 ? kMax : kMin;
}

std::optional<int64_t> brute_percentile(const std::vector<Row>& under, PercentileMode mode) {
    std::vector<int64_t> v;
    for (const Row& r : under) {
        switch (mode) {
            case PercentileMode::kIn: v.push_back(r.in); break;
            case PercentileMode::kOut: v.push_back(r.out); break;
            case PercentileMode::kMax: v.push_back(std::max(r.in, r.out)); break;
            case PercentileMode::kSum: v.push_back(held_sum(r.in, r.out)); break;
        }
    }
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    return v[(95 * v.size() + 99) / 100 - 1];
}

TrafficTotals brute_totals(const std::vector<Row>& under, int64_t unit) {
    __extension__ using Wide = __int128;
    Wide in = 0, out = 0;
    for (const Row& r : under) {
        in += Wide{r.in} * unit;
        out += Wide{r.out} * unit;
    }
    const auto held = [](Wide v) {
        return static_cast<int64_t>(std::clamp(v, Wide{kMin}, Wide{kMax}));
    };
    return {held(in), held(out), static_cast<int64_t>(under.size()) * unit};
}

constexpr PercentileMode kModes[] = {PercentileMode::kIn, PercentileMode::kOut,
                                     PercentileMode::kMax, PercentileMode::kSum};

// A sample on the five-minute grid: every row of the history ends on it.
constexpr int64_t kNewest = 1766577600;  // 2025-12-24 12:00 UTC

struct Case {
    const char* why;
    int64_t newest;    // the newest row's time
    Traffic traffic;
    int64_t run_time;  // the graph's time
    int32_t columns;
    int32_t step;
    int64_t unit;  // every row boundary in the span is a multiple of it
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a day graph", kNewest, random_traffic(1), kNewest + 100, 400, 300, 300},
        {"a week graph: two days of five-minute rows, then 30-minute rows", kNewest,
         random_traffic(2), kNewest + 100, 400, 1800, 300},
        {"a month graph: down to 2-hour rows", kNewest, random_traffic(3), kNewest + 100, 400,
         7200, 300},
        {"a year graph: down to daily rows", kNewest, random_traffic(4), kNewest + 100, 400, 86400,
         300},
        {"odd columns of a day graph", kNewest, random_traffic(5), kNewest + 100, 333, 300, 300},
        {"odd columns of a week graph", kNewest, random_traffic(6), kNewest + 5000, 17, 1800, 300},
        {"one column of a month graph", kNewest, random_traffic(7), kNewest, 1, 7200, 300},
        {"101 columns of a year graph", kNewest, random_traffic(8), kNewest + 100, 101, 86400, 300},
        {"a year graph reaching before the oldest row", kNewest, random_traffic(9), kNewest,
         1000, 86400, 300},
        {"holes: six hours with no sample at the newest end", kNewest, random_traffic(10),
         kNewest + 6 * 3600, 400, 300, 300},
        {"a newest row off the five-minute grid", kNewest + 133, random_traffic(11),
         kNewest + 200, 400, 300, 1},
        {"a history begun a day ago, on a week graph", kNewest, begun_rows_ago(290, 12),
         kNewest + 100, 400, 1800, 300},
        {"a fresh history: nothing but zeros", kNewest, begun_rows_ago(0, 13), kNewest + 100, 400,
         300, 300},
        {"a span after the newest row", kNewest, random_traffic(14), kNewest + 3 * 86400, 400, 300,
         300},
        {"rates at the int64 limits, both signs", kNewest, limits(), kNewest + 100, 400, 1800, 300},
    };
    return all;
}

Log log_of(const std::vector<Row>& rows) {
    Log log;
    log.replace(rows, RawSample{});
    return log;
}

TEST(SpanFigures, PercentileInEachModeAgainstBruteForce) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.why);
        const std::vector<Row> rows = tiered_rows(c.newest, c.traffic);
        const Log log = log_of(rows);
        const TimeSpan span = graph_span(newest_column_end(c.run_time, c.step), c.columns, c.step);
        const std::vector<Row> under = slots(rows, span, c.unit);
        for (const PercentileMode mode : kModes) {
            SCOPED_TRACE(static_cast<int>(mode));
            EXPECT_EQ(span_percentile_95(log, span, mode), brute_percentile(under, mode));
        }
    }
}

TEST(SpanFigures, TotalsAgainstBruteForce) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.why);
        const std::vector<Row> rows = tiered_rows(c.newest, c.traffic);
        const TimeSpan span = graph_span(newest_column_end(c.run_time, c.step), c.columns, c.step);
        EXPECT_EQ(span_totals(log_of(rows), span), brute_totals(slots(rows, span, c.unit), c.unit));
    }
}

// The cases above are no sample of nothing: each mode differs somewhere, the
// brute force finds values, and spans go past the first tier.
TEST(SpanFigures, CasesShowWhatTheyClaim) {
    const Case& year = cases()[3];
    const std::vector<Row> rows = tiered_rows(year.newest, year.traffic);
    const TimeSpan span = graph_span(newest_column_end(year.run_time, 86400), 400, 86400);
    EXPECT_EQ(span.end - span.start, 400 * 86400);
    const std::vector<Row> under = slots(rows, span, 300);
    EXPECT_EQ(under.size(), std::size_t{400 * 288}) << "a five-minute slot a row's share";
    std::set<int64_t> rows_under;
    for (const Row& r : under) rows_under.insert(r.time);
    EXPECT_GT(rows_under.size(), 400u) << "daily, 2-hour, 30-minute and five-minute rows";
    std::set<std::optional<int64_t>> by_mode;
    for (const PercentileMode mode : kModes) {
        by_mode.insert(brute_percentile(under, mode));
    }
    EXPECT_EQ(by_mode.size(), 4u) << "two modes agree";
    const Case& fresh = cases()[12];
    EXPECT_EQ(span_percentile_95(log_of(tiered_rows(fresh.newest, fresh.traffic)),
                                 graph_span(kNewest, 400, 300), PercentileMode::kIn),
              std::nullopt);
}

// Where every row is one five-minute interval, the 95th is the billing
// store's: the (floor(n / 20) + 1)-th largest of the n values.
TEST(SpanFigures, OnFiveMinuteRowsTheBillingRule) {
    struct Row20 {
        const char* why;
        std::vector<int64_t> rates;  // newest first
        int64_t p95;
    } const rows20[] = {
        {"19 values: the largest",
         {5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 19},
        {"20 values: the second largest",
         {20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 19},
        {"equal values", {7, 7, 7, 7, 3}, 7},
    };
    for (const Row20& c : rows20) {
        SCOPED_TRACE(c.why);
        std::vector<Row> rows;
        for (std::size_t i = 0; i < c.rates.size(); ++i) {
            const int64_t t = kNewest - 300 * static_cast<int64_t>(i);
            rows.push_back({t, c.rates[i], 0, c.rates[i], 0});
        }
        // The oldest row, whose start the log does not hold, counts for nothing.
        const int64_t oldest = kNewest - 300 * static_cast<int64_t>(c.rates.size());
        rows.push_back({oldest, 1000, 1000, 1000, 1000});
        const TimeSpan all{oldest - 86400, kNewest};
        EXPECT_EQ(span_percentile_95(log_of(rows), all, PercentileMode::kIn), c.p95);
    }
}

TEST(SpanFigures, ModeWords) {
    EXPECT_EQ(percentile_mode("in"), PercentileMode::kIn);
    EXPECT_EQ(percentile_mode("out"), PercentileMode::kOut);
    EXPECT_EQ(percentile_mode("max"), PercentileMode::kMax);
    EXPECT_EQ(percentile_mode("sum"), PercentileMode::kSum);
    for (const char* word : {"", "IN", "mean", "maximum", "in "}) {
        EXPECT_EQ(percentile_mode(word), std::nullopt) << word;
    }
}

}  // namespace
}  // namespace korvel::log
