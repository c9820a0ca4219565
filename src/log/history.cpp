// The one place the history's storage changes, so the rows past the valid
// ones are zero whatever loaded, updated or refreshed it: the averaging
// reads past the oldest valid row without checking.
#include "log/history.h"

#include <algorithm>
#include <new>

#include "base/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

// Rows at and past max(stored_, valid_) are zero.
void Log::forget_from(std::size_t from) {
    const std::size_t end = std::max(stored_, valid_);
    if (end > from) {
        std::fill(rows_.begin() + static_cast<std::ptrdiff_t>(from),
                  rows_.begin() + static_cast<std::ptrdiff_t>(end), Row{});
    }
    stored_ = std::min(stored_, from);
}

void Log::ensure_storage(std::size_t rows) {
    while (rows_.size() < rows) rows_.resize(rows_.size() + kRowsPerGrowth);
}

void Log::clear() {
    forget_from(0);
    valid_ = 0;
    text_ = RowText{};
    test_rates_ = false;
}

void Log::keep_row_text(RowText text) {
    text.line_count = std::min(text.line_count, valid_);
    text_ = std::move(text);
}

// Full but for its last row: grow now, so the look-ahead is always there.
// The storage never grows past the row cap and its look-ahead, so a row
// beyond the cap is found here, once, rather than checked for every row.
Log::Append Log::grow_while_loading() {
    constexpr std::size_t kMostStorage = kMaxLoadedRows + kLookAheadRows;
    if (rows_.size() >= kMostStorage) {
        --valid_;  // one row past the cap: left out
        rows_[valid_] = Row{};
        return Append::kAtCap;
    }
    try {
        rows_.resize(std::min(rows_.size() + kRowsPerGrowth, kMostStorage));
        return Append::kStored;
    } catch (const std::bad_alloc&) {
    }
    // Rows are given up until the look-ahead fits behind the last one.
    std::size_t kept = valid_;
    while (kept > 0 && kept + kLookAheadRows > rows_.size()) --kept;
    forget_from(kept);
    valid_ = kept;
    return Append::kNoMemory;
}

void Log::fill_fresh(int64_t newest) {
    ensure_storage(kFreshRows + kLookAheadRows - 1);
    int64_t t = newest;
    std::size_t i = 0;
    for (const Tier& tier : kTiers) {
        t = base::floor_to(t, tier.step);
        for (int k = 0; k < tier.rows; ++k) {
            rows_[i] = Row{};
            rows_[i].time = t;
            ++i;
            t = base::sub_sat(t, tier.step);
        }
    }
    forget_from(i);
    stored_ = i;
    text_ = RowText{};
    test_rates_ = false;
    // The oldest grid row is written but not counted: the averaging reads
    // it as the look-ahead.
    valid_ = i - 1;
}

void Log::replace(std::span<const Row> rows, RawSample kept) {
    const std::size_t n = rows.size();
    ensure_storage(n + kLookAheadRows);
    std::copy(rows.begin(), rows.end(), rows_.begin());
    forget_from(n);
    stored_ = n;
    valid_ = n;
    sample_ = std::move(kept);
    text_ = RowText{};
    test_rates_ = false;
}

void Log::replace(std::vector<Row>&& rows, RawSample kept) {
    const std::size_t n = rows.size();
    const std::size_t storage = std::max(n + kLookAheadRows, std::size_t{kRowsPerGrowth} + 1);
    if (rows.capacity() < storage) return replace(std::span<const Row>(rows), std::move(kept));
    rows.resize(storage);  // zero rows after the new ones, within the capacity
    rows_.swap(rows);
    stored_ = n;
    valid_ = n;
    sample_ = std::move(kept);
    text_ = RowText{};
    test_rates_ = false;
}

void Log::set_rates(std::size_t i, int64_t in, int64_t out) {
    if (i >= valid_) return;
    rows_[i].in = in;
    rows_[i].out = out;
    if (text_.line_count > 0) text_ = RowText{};
    test_rates_ = true;
}

}  // namespace korvel::log
