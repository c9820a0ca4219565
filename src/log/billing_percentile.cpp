// A sorted vector and not a heap: a month adds one value per series an
// update, the store writes the values in order anyway, and 448 values move
// in a few hundred nanoseconds.
#include "log/billing_percentile.h"

#include <algorithm>
#include <functional>

namespace korvel::log {

// ceil(19 n / 20) as n less floor(n / 20): 19 n would overflow for the
// seconds of a long span, which a graph's percentile counts.
int64_t nearest_rank_95(int64_t n) { return n - n / 20; }

std::size_t kept_values_for(int64_t month_intervals) {
    if (month_intervals <= kExactUpTo) return kKeptValues;
    return static_cast<std::size_t>(month_intervals / 20 + 1);
}

void keep_largest(std::vector<int64_t>& largest, int64_t v, std::size_t capacity) {
    if (capacity == 0) return;
    if (largest.size() >= capacity) {
        if (v <= largest.back()) return;
        largest.pop_back();
    }
    // After the equal values already kept: the order of equals is no matter,
    // and this moves the fewest.
    const auto at = std::upper_bound(largest.begin(), largest.end(), v, std::greater<>());
    largest.insert(at, v);
}

std::optional<int64_t> percentile_95(std::span<const int64_t> largest, int64_t n) {
    if (n <= 0) return std::nullopt;
    const int64_t below_largest = n - nearest_rank_95(n);  // floor(n / 20)
    if (below_largest >= static_cast<int64_t>(largest.size())) return std::nullopt;
    return largest[static_cast<std::size_t>(below_largest)];
}

}  // namespace korvel::log
