// Counting a log's settled five-minute rows into its billing store after an
// update: the first tier's rows on the grid below the newest row, newer than
// the newest the store counted, in time order, into the months that hold
// their starts. Not for threads: closing a month reckons the next one in the
// store's zone, which changes TZ while it runs.
#pragma once

#include <cstdint>
#include <span>

#include "log/billing_store.h"
#include "log/history.h"

namespace korvel::log {

struct BillCount {
    int64_t counted = 0;  // intervals taken into the store
    int64_t missed = 0;   // intervals that had left the first tier unseen, or whose
                          // rows are from before the history began
};

// Takes the new rows of a history (its valid rows, newest first, as an
// update's plan makes them) into `store`, closing each month as its last
// interval is counted. A store that fell behind by more than the first tier
// holds counts the intervals between as missed, and the rows from before the
// history began (sampled_rows: a fresh start's zeros after the log was lost,
// which are no traffic) as missed too. Row 0, the newest, is never counted:
// a later sample can still change it.
BillCount count_new_rows(BillStore& store, std::span<const Row> rows);

// The same for the valid rows of `log`.
BillCount count_new_rows(BillStore& store, const Log& log);

}  // namespace korvel::log
