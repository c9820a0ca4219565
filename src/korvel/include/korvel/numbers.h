// Lenient reading of numbers in command words: a word reads as its numeric
// prefix (leading blanks and a sign allowed) or 0, values beyond the type
// saturate at its limits, and nothing is ever rejected or reported.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

int32_t read_int(const std::string& word);   // decimal, 32-bit
int64_t read_long(const std::string& word);  // decimal, 64-bit
double read_real(const std::string& word);   // decimal point is always "."

}  // namespace korvel
