// The 95th percentile of a month's five-minute values, exact from the
// largest few alone: the nearest rank ceil(0.95 n) lies floor(n / 20) places
// below the largest of n values, so a month never needs more than its top
// twentieth kept. Plain functions over a sorted vector; nothing here holds
// state, so any of it may run in several threads at once on separate values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvel::log {

// The most five-minute intervals a calendar month holds: 31 days and the two
// hours of the largest summer-time shift any zone uses (Antarctica/Troll).
constexpr int64_t kMostMonthIntervals = (31 * 24 + 2) * 12;

// Values kept per series. The 95th of n values is the (floor(n / 20) + 1)-th
// largest, so k kept values hold it while floor(n / 20) < k, that is for
// n <= 20k - 1.
constexpr std::size_t kKeptValues = 448;
constexpr int64_t kExactUpTo = 20 * static_cast<int64_t>(kKeptValues) - 1;  // 8,959
static_assert(kMostMonthIntervals <= kExactUpTo);

// The nearest rank of the 95th of n >= 1 values, counted from 1 at the
// smallest: ceil(0.95 n), in integers.
int64_t nearest_rank_95(int64_t n);

// How many values a month of `month_intervals` grid intervals keeps: 448, or
// more for a month longer than any real zone makes (a TZ rule can shift by
// up to 25 hours), so the result stays exact whatever the zone.
std::size_t kept_values_for(int64_t month_intervals);

// Takes `v` into `largest` (largest first, at most `capacity` values): it
// goes in before the first smaller value; when full, the smallest leaves if
// `v` is above it.
void keep_largest(std::vector<int64_t>& largest, int64_t v, std::size_t capacity);

// The 95th of `n` values whose largest are `largest` (largest first); none
// for n = 0, or when `largest` is too short to hold it.
std::optional<int64_t> percentile_95(std::span<const int64_t> largest, int64_t n);

}  // namespace korvel::log
