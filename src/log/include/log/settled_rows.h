// The settled five-minute rows of a history: the first tier's rows on the
// grid below row 0, which later updates no longer change. The billing store
// counts them and the incremental exports send them; row 0 and the coarser
// tiers are re-averaged by every update, so neither may take those. Pure:
// any thread may ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "log/history.h"

namespace korvel::log {

// Indices [newest, oldest) of a history's valid rows, newest first.
struct RowRange {
    std::size_t newest = 0;
    std::size_t oldest = 0;
    std::size_t size() const { return oldest - newest; }
};

// The settled five-minute rows of `rows` (the valid rows, newest first)
// that end after `after`, as the consolidation writes them: after row 0,
// the previous sample's row (passed over when it ends off the grid), then
// rows one step apart. A row counts only where the row after it (or the
// look-ahead's time 0) ends exactly one step earlier, so a hand-made or
// damaged log gives no value it does not hold.
RowRange settled_rows(std::span<const Row> rows, int64_t after);

}  // namespace korvel::log
