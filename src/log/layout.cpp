// The walk mirrors the consolidation's: the first tier's rows start at the
// previous sample's row (the second row), and each tier takes up where the
// one before it stopped, after an aligning row when that time is off its grid.
#include "log/layout.h"

#include "base/saturate.h"

namespace korvel::log {

std::optional<UpdateLayout> update_layout(const Log& log) {
    const int n = log.valid_rows();
    if (n < 2) return std::nullopt;
    const auto time_at = [&log](int i) { return log.row(static_cast<std::size_t>(i)).time; };
    if (time_at(0) != log.newest_sample().time) return std::nullopt;

    UpdateLayout layout;
    int i = 1;
    int64_t end = time_at(1);
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const int64_t step = kTiers[k].step;
        const int64_t aligned = base::floor_to(end, step);
        if (aligned < end) {
            if (i >= n || time_at(i) != end) return std::nullopt;
            ++i;
            end = aligned;
        }
        layout[k] = TierStart{i, end};
        const int count = full_step_rows(k);
        if (n - i < count) return std::nullopt;
        const int64_t span = count * step;
        if (end >= base::kInt64Min + span) {
            // No time of the tier is held at the floor: every row is checked,
            // branch-free, against its own step, which an update checks on
            // every run.
            int64_t differs = 0;
            int64_t t = end;
#pragma GCC unroll 4
            for (int r = 0; r < count; ++r, t -= step) differs |= time_at(i + r) ^ t;
            if (differs != 0) return std::nullopt;
            i += count;
            end -= span;
            continue;
        }
        for (int r = 0; r < count; ++r, ++i) {
            if (time_at(i) != end) return std::nullopt;
            end = base::sub_sat(end, step);
        }
    }
    if (i != n) return std::nullopt;
    return layout;
}

bool has_update_layout(const Log& log) { return update_layout(log).has_value(); }

bool has_update_extent(const Log& log) {
    const int n = log.valid_rows();
    const auto time_at = [&log](int i) { return log.row(static_cast<std::size_t>(i)).time; };
    if (n < 2 || time_at(0) != log.newest_sample().time) return false;
    int rows = 1;
    int64_t end = time_at(1);
    int64_t oldest = end;
    for (std::size_t k = 0; k < std::size(kTiers); ++k) {
        const int64_t step = kTiers[k].step;
        if (base::floor_to(end, step) < end) {
            ++rows;
            end = base::floor_to(end, step);
        }
        // The walk's steps, each held at the int64 limit, taken at once.
        oldest = base::sub_sat(end, int64_t{full_step_rows(k) - 1} * step);
        rows += full_step_rows(k);
        end = base::sub_sat(oldest, step);
    }
    return n == rows && time_at(rows - 1) == oldest;
}

}  // namespace korvel::log
