// The billing store from the command line: B starts one, every update of a
// target that keeps one counts its settled five-minute rows into it, and
// "e billing" / "e billing-json" write its months.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvel/run.h"
#include "korvel/run_billing.h"
#include "korvel/verdict.h"
#include "log/billing_store.h"
#include "log/history.h"
#include "store/log_replacement.h"

namespace korvel {

// B: a new store starting after the newest sample, unless one is there.
Verdict start_billing(Run& r);

// The export formats of the store.
enum class BillingFormat { kCsv, kJson };
std::optional<BillingFormat> billing_format(const std::string& word);

// e billing FILE, e billing-json FILE ("-": standard output).
Verdict export_billing(Run& r, BillingFormat format, const std::string& file);

// What an update writes into the store beside its new log.
struct StorePlan {
    std::optional<std::string> text;  // none: the store is not written
    log::BillStore store;             // the store `text` holds
    std::vector<BillingNotice> notices;
};

// The store after the update whose new rows are `rows` (newest first):
// none to write for a target without one, or with one that is damaged or
// out of reach, or when no row settled since the last.
StorePlan plan_store(Run& r, std::span<const log::Row> rows);

// After the update wrote its log: the run keeps the store it wrote, and a
// store that could not be written is said.
void keep_store(Run& r, StorePlan& plan, const store::StoreOutcome& written);

}  // namespace korvel
