// The billing report of a store: every closed month and the one being
// counted, oldest first, as CSV or JSON, each the whole text. Pure
// functions, which may run in several threads on separate values.
#pragma once

#include <string>
#include <string_view>

#include "log/billing_store.h"

namespace korvel::log {

// A header, then one line a month: month,intervals,expected,missed,in_p95,
// out_p95,max_p95,sum_p95,in_max,out_max,in_total,out_total; a figure of a
// month that counted nothing is empty.
std::string bill_csv(const BillStore& store);

// {"target", "zone", "months": [{the same names}]}; such a figure is null.
std::string bill_json(const BillStore& store, std::string_view target);

}  // namespace korvel::log
