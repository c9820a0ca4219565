// One cursor walks the loaded history once for all eight averaging uses, so
// the cost is one pass. A row that matches its interval exactly is copied
// as integers, which keeps steady-state rows unchanged at any magnitude.
#include "log/consolidate.h"

#include <algorithm>
#include <cstdint>

#include "log/average_interval.h"
#include "log/saturate.h"

namespace korvel {

namespace {

struct Tier {
    int64_t step;  // seconds
    int rows;      // full-step rows after the aligning row
};

// 599 in the first tier: with the newest row the 5-minute section is 600.
constexpr Tier kTiers[] = {{300, 599}, {1800, 600}, {7200, 600}, {86400, 732}};

// Averages the S seconds ending at w.now and appends the row.
void emit(const Log& log, Walk& w, int64_t S, std::vector<HISTORY>& rows) {
    const int copied = w.n;
    average_interval(log, w, S);
    HISTORY row;
    row.time = w.now;
    if (w.exact) {
        const HISTORY& old = log.history[static_cast<size_t>(copied)];
        row.in = old.in;
        row.out = old.out;
    } else {
        row.in = saturate<int64_t>(w.inr);
        row.out = saturate<int64_t>(w.outr);
    }
    // A mean can exceed the peaks it came from (rounding near 2^53, rows of
    // negative time); the loader would raise the peak, so raise it here and
    // memory stays equal to what the next run loads.
    row.inmax = std::max(w.inmax, row.in);
    row.outmax = std::max(w.outmax, row.out);
    rows.push_back(row);
}

void walk_tier(const Log& log, Walk& w, int64_t& now, const Tier& tier,
               std::vector<HISTORY>& rows) {
    const int64_t plannow = floor_to(now, tier.step);
    if (plannow < now) {
        w.now = now;
        emit(log, w, now - plannow, rows);
        now = plannow;
    }
    for (int x = 0; x < tier.rows; ++x) {
        w.now = now;
        emit(log, w, tier.step, rows);
        now = sub_sat(now, tier.step);
    }
}

}  // namespace

std::vector<HISTORY> consolidate(const Log& log, const HISTORY& newest) {
    std::vector<HISTORY> rows;
    rows.reserve(kMaxNewRows);
    rows.push_back(newest);
    rows.back().percent = 0;

    Walk w;
    int64_t now = log.history[0].time;
    for (const Tier& tier : kTiers) walk_tier(log, w, now, tier, rows);
    return rows;
}

}  // namespace korvel
