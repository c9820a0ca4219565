// The billing store's file, <base>.bill: plain text a person can read, one
// record a line, numbers in decimal, the version on line 1 (the log has
// none, so the store's format can change without guessing). Pure functions
// of text and values, which may run in several threads on separate values.
//
//   korvel-bill 1
//   zone Europe/Berlin                the zone months are reckoned in: an IANA
//                                     name or a TZ value, the rest of the line
//   start 1727740800                  start of the first interval counted
//   counted 1728900000                the newest counted interval's end (a log
//                                     row's time); `start` while none is
//   closed 2024-09 2880 2880 0 ...    0 to 24 closed months, oldest first:
//                                     month intervals expected missed in_p95
//                                     out_p95 max_p95 sum_p95 in_max out_max
//                                     in_total out_total, "-" for a figure of
//                                     a month that counted nothing
//   month 2024-10 1727733600 1730415600 3866 0 1160000 3400000
//                                     the month being counted: its first
//                                     second, the next month's first second,
//                                     intervals, missed, in_total, out_total
//   in 912 880 880 ...                the largest values of each series,
//   out 2301 2299 ...                 largest first: as many as were counted,
//   max 2301 2299 ...                 up to 448 (more only in a month longer
//   sum 3213 3179 ...                 than any real zone makes)
//
// Every line ends with a line feed; values are separated by one blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/billing_store.h"

namespace korvel::log {

std::string bill_text(const BillStore& store);

struct BillParse {
    BillStore store;             // when damaged_line is 0
    int64_t damaged_line = 0;    // the first line that is missing, unreadable or
                                 // disagrees with the lines before it
};

// Reads a store from its text; bill_text's output reads back equal.
BillParse parse_bill(std::string_view text);

}  // namespace korvel::log
