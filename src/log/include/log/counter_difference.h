// Exact difference of two raw counter texts. Counters stay decimal text in
// the log so that any width survives; only the final difference is rounded
// to a double, so two huge counters close together still differ exactly.
// Pure: any thread may call it.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvel::log {

// Digits a counter may carry: with a sign it stays within the 199
// characters a stored counter may have.
constexpr std::size_t kMaxCounterDigits = 197;

// True for an optional "+" or "-" followed by 1 to kMaxCounterDigits decimal
// digits and nothing else: the only counter words an update accepts.
bool is_counter_text(std::string_view s);

// The value of `a` minus the value of `b`, each an optional run of white
// space, an optional sign and 1 to kMaxCounterDigits digits. Exact up to
// the final rounding to double; NaN when either operand is of another form.
double counter_difference(std::string_view a, std::string_view b);

}  // namespace korvel::log
