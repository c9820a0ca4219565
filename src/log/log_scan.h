// Scanning the two kinds of line in a log. Row lines are read leniently, the
// way five "%lld" conversions would read them, so every log ever written
// still loads; the sample line is read strictly, as a bad one poisons rates.
#pragma once

#include <cstdint>
#include <string_view>

#include "log/history.h"

namespace korvel::log {

// Numbers a full history row holds: time, in, out, inmax, outmax.
constexpr int kRowNumbers = 5;

// Reads up to kRowNumbers numbers from the start of `line` into `v`, each
// after optional white space, with an optional sign; stops at the first field
// that is not a number. Out-of-range numbers saturate. Returns the count read.
int scan_row(std::string_view line, int64_t (&v)[kRowNumbers]);

// Reads a row line as the tool writes it, and only such a line: five
// numbers, each an optional '-' and at most 18 digits, one blank between
// them, nothing after. `line` must be followed in memory by its newline,
// which ends the scan without a bounds check. Where it returns true,
// scan_row would read the same five numbers; where false, ask scan_row.
bool scan_written_row(std::string_view line, int64_t (&v)[kRowNumbers]);

// True when `line` holds nothing but white space (or nothing at all).
bool is_blank_line(std::string_view line);

// Splits a sample line into its time and two counter texts. False (and `sample`
// untouched) unless it holds exactly those three fields, the time an
// optional sign and digits only, each counter at most 199 characters.
bool scan_sample_line(std::string_view line, RawSample& sample);

}  // namespace korvel::log
