// The walk an update takes, held to the full walk over random logs in an
// update's layout and random runs of updates on them: gaps from the same
// second to forty days, samples on and beside every tier's boundary,
// counter resets, every kind of counter, rates at the int64 limits and
// about 2^53, test data, logs cut or edited by hand, times before the epoch,
// across a new year and near both ends of int64. Each update must give the
// full walk's rows, diagnostics and text byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/saturate.h"
#include "consolidation_walks.h"
#include "consolidate.h"
#include "log/load.h"
#include "log/update.h"

namespace korvel::log {
namespace {

using testing::layout_log_text;
using testing::update_differs_from_full_walk;

constexpr int64_t kDay = 86400;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using Random = std::mt19937_64;

int64_t uniform(Random& r, int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(r);
}

int64_t pick(Random& r, std::initializer_list<int64_t> choices) {
    return choices.begin()[uniform(r, 0, static_cast<int64_t>(choices.size()) - 1)];
}

// A rate of any magnitude: small ones, about 2^53 (where a double loses the
// units, so a mean of copies is no copy), the int64 limits, negative ones
// (a hand-edited file), anything.
int64_t any_rate(Random& r) {
    switch (uniform(r, 0, 5)) {
        case 0: return 0;
        case 1: return uniform(r, 0, 20000000);
        case 2: return (int64_t{1} << 53) + uniform(r, -3, 3);
        case 3: return pick(r, {kMax, kMax - 1, kMin, kMin + 1});
        case 4: return -uniform(r, 1, 1000000);
        default: return uniform(r, kMin, kMax);
    }
}

// Mostly a peak at or above the rate; now and then one below it, which
// loading raises to the rate.
int64_t peak_of(Random& r, int64_t rate) {
    if (uniform(r, 0, 9) == 0) return base::sub_sat(rate, uniform(r, 1, 1000));
    return base::add_sat(rate, pick(r, {0, uniform(r, 0, 1000), uniform(r, 0, kMax)}));
}

Row any_numbers(Random& r) {
    Row row;
    row.in = any_rate(r);
    row.out = any_rate(r);
    row.in_peak = peak_of(r, row.in);
    row.out_peak = peak_of(r, row.out);
    return row;
}

// Seconds to the next sample: the same second, a few, one step, onto a
// tier's boundary or a second either side of it, past the hour after which
// the counters are not used, days, forty days.
int64_t next_gap(Random& r, int64_t now) {
    switch (uniform(r, 0, 8)) {
        case 0: return 0;
        case 1: return uniform(r, 1, 299);
        case 2: return 300;
        case 3: {
            const int64_t step = pick(r, {300, 1800, 7200, kDay});
            const int64_t to_boundary = step - (now - base::floor_to(now, step));
            return std::max<int64_t>(0, to_boundary + pick(r, {-1, 0, 1}));
        }
        case 4: return pick(r, {3600, 3601});
        case 5: return uniform(r, 301, 2 * kDay);
        case 6: return 40 * kDay;
        case 7: return uniform(r, 2 * kDay, 40 * kDay);
        default: return uniform(r, 1, 600);
    }
}

// The counters a sample brings: on from the last ones, reset to a small
// value, words far beyond int64, or gauges at its limits.
struct Counters {
    uint64_t in = 0, out = 0;
};

NewSample next_sample(Random& r, int64_t time, Counters& c) {
    NewSample s;
    s.time = time;
    s.kind = static_cast<CounterKind>(uniform(r, 0, 4));
    s.ceiling = pick(r, {12500000, kMax, 0});
    s.zero_on_reject = uniform(r, 0, 3) == 0;
    switch (uniform(r, 0, 5)) {
        case 0:  // a reset: the counter went back
            c.in = static_cast<uint64_t>(uniform(r, 0, 1000));
            c.out = static_cast<uint64_t>(uniform(r, 0, 1000));
            break;
        case 1:
            s.in = pick(r, {0, 1}) ? "9223372036854775807" : "9007199254740993";
            s.out = "123456789012345678901234567890";
            return s;
        default:
            c.in += static_cast<uint64_t>(uniform(r, 0, 40000000000));
            c.out += static_cast<uint64_t>(uniform(r, 0, 4000000));
            break;
    }
    s.in = std::to_string(c.in);
    s.out = std::to_string(c.out);
    return s;
}

// A log that is no longer in an update's layout: a row's line dropped, or
// its time a second off.
std::string edited_by_hand(Random& r, std::string text) {
    std::size_t line = text.find('\n', 0);
    for (int64_t n = uniform(r, 1, 2500); n > 0 && line != std::string::npos; --n) {
        line = text.find('\n', line + 1);
    }
    if (line == std::string::npos) return text;
    const std::size_t end = text.find('\n', line + 1);
    if (end == std::string::npos) return text;
    if (uniform(r, 0, 1) == 0) return text.erase(line + 1, end - line);
    const std::size_t blank = text.find(' ', line + 1);
    const int64_t time = std::stoll(text.substr(line + 1, blank - line - 1));
    return text.replace(line + 1, blank - line - 1, std::to_string(base::add_sat(time, 1)));
}

struct Era {
    const char* why;
    int64_t previous;  // the time of the start log's previous sample
};

const Era kEras[] = {
    {"2001, in the middle of the grids", 1000000000},
    {"the last hours of 2025: the year turns during the run", 1767225600 - 5 * 3600},
    {"just after the epoch: the oldest rows reach before it", 100000},
    {"before the epoch", -1000000000},
    {"the far future, the samples held at the int64 ceiling", kMax - 100 * kDay},
    {"800 days above the int64 floor: the oldest rows just clear it", kMin + 800 * kDay},
    {"700 days above the int64 floor: the oldest rows are held at it", kMin + 700 * kDay},
};

TEST(IncrementalConsolidation, EveryUpdateGivesTheFullWalksBytes) {
    Random r(20261227);
    int updates = 0;
    int incremental = 0;
    for (int sequence = 0; sequence < 42; ++sequence) {
        const Era& era = kEras[static_cast<std::size_t>(sequence) % std::size(kEras)];
        int64_t now = base::add_sat(era.previous, next_gap(r, era.previous));
        std::string text = layout_log_text(now, era.previous, "1000", "2000",
                                           [&r](std::size_t) { return any_numbers(r); });
        if (uniform(r, 0, 7) == 0) text = edited_by_hand(r, text);
        Log log;
        std::vector<LoadNotice> notices;
        ASSERT_EQ(parse_log(text, "start.log", log, notices), FileLoad::kLoaded);
        Counters counters{1000, 2000};
        for (int step = 0; step < 20; ++step) {
            const int64_t gap = next_gap(r, now);
            now = base::add_sat(now, gap);
            SCOPED_TRACE(std::string(era.why) + ", sequence " + std::to_string(sequence) +
                         ", update " + std::to_string(step) + " after " + std::to_string(gap) +
                         " s at " + std::to_string(now));
            if (uniform(r, 0, 9) == 0) {  // test data first
                for (int i = 0; i < log.valid_rows(); i += static_cast<int>(uniform(r, 1, 40))) {
                    log.set_rates(static_cast<std::size_t>(i), any_rate(r), any_rate(r));
                }
            }
            const NewSample sample = next_sample(r, now, counters);
            if (unchanged_rows_layout(log)) ++incremental;
            ++updates;
            UpdatePlan plan;
            ASSERT_EQ(update_differs_from_full_walk(log, sample, plan), "");
            ASSERT_EQ(plan.outcome.status, UpdateOutcome::kWritten);
            if (uniform(r, 0, 2) == 0) {
                apply_update(log, plan, sample);  // the next update in the same run
            } else {
                log = Log();  // the next run loads what this one wrote
                ASSERT_EQ(parse_log(plan.text.view(), "next.log", log, notices), FileLoad::kLoaded);
            }
        }
    }
    // Most updates must have taken the incremental walk, or nothing was shown.
    EXPECT_GT(incremental, updates * 2 / 3) << incremental << " of " << updates;
}

}  // namespace
}  // namespace korvel::log
