// The walk mirrors the consolidation's: the first tier's rows start at the
// previous sample's row (the second row), and each tier takes up where the
// one before it stopped, after an aligning row when that time is off its grid.
#include "log/layout.h"

#include "base/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

bool has_update_layout(const Log& log) {
    const int n = log.valid_rows();
    if (n < 2) return false;
    const auto time_at = [&log](int i) { return log.row(static_cast<std::size_t>(i)).time; };
    if (time_at(0) != log.newest_sample().time) return false;

    int i = 1;
    int64_t end = time_at(1);
    for (const Tier& tier : kTiers) {
        const int full_rows = &tier == &kTiers[0] ? tier.rows - 1 : tier.rows;
        const int64_t aligned = base::floor_to(end, tier.step);
        if (aligned < end) {
            if (i >= n || time_at(i) != end) return false;
            ++i;
            end = aligned;
        }
        for (int k = 0; k < full_rows; ++k, ++i) {
            if (i >= n || time_at(i) != end) return false;
            end = base::sub_sat(end, tier.step);
        }
    }
    return i == n;
}

}  // namespace korvel::log
