// The walk mirrors the consolidation's: the first tier's rows start at the
// previous sample's row (the second row), and each tier takes up where the
// one before it stopped, after an aligning row when that time is off its grid.
#include "log/layout.h"

#include "base/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

namespace {

int64_t time_at(const Log& log, int i) { return log.row(static_cast<std::size_t>(i)).time; }

// Two rows at least, the first the newest sample's, as every update writes.
bool starts_as_written(const Log& log) {
    return log.valid_rows() >= 2 && time_at(log, 0) == log.newest_sample().time;
}

// The rows of `tier` one step apart: the first tier's less the newest row.
int full_step_rows(const Tier& tier) { return &tier == &kTiers[0] ? tier.rows - 1 : tier.rows; }

}  // namespace

bool has_update_layout(const Log& log) {
    if (!starts_as_written(log)) return false;
    const int n = log.valid_rows();
    int i = 1;
    int64_t end = time_at(log, 1);
    for (const Tier& tier : kTiers) {
        const int64_t aligned = base::floor_to(end, tier.step);
        if (aligned < end) {
            if (i >= n || time_at(log, i) != end) return false;
            ++i;
            end = aligned;
        }
        for (int k = 0; k < full_step_rows(tier); ++k, ++i) {
            if (i >= n || time_at(log, i) != end) return false;
            end = base::sub_sat(end, tier.step);
        }
    }
    return i == n;
}

bool has_update_extent(const Log& log) {
    if (!starts_as_written(log)) return false;
    int rows = 1;
    int64_t end = time_at(log, 1);
    int64_t oldest = end;
    for (const Tier& tier : kTiers) {
        if (base::floor_to(end, tier.step) < end) {
            ++rows;
            end = base::floor_to(end, tier.step);
        }
        // The walk's steps, each held at the int64 limit, taken at once.
        oldest = base::sub_sat(end, int64_t{full_step_rows(tier) - 1} * tier.step);
        rows += full_step_rows(tier);
        end = base::sub_sat(oldest, tier.step);
    }
    return log.valid_rows() == rows && time_at(log, rows - 1) == oldest;
}

}  // namespace korvel::log
