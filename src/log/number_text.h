// Signed 64-bit numbers as decimal text, appended with std::to_chars: the
// log's rows and every export format write thousands of them per run.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel::log {

constexpr std::size_t kInt64Chars = 20;  // "-9223372036854775808"

// Writes `v` at `at`, which has room for kInt64Chars characters, and
// returns the end of what it wrote.
inline char* write_int(char* at, int64_t v) { return std::to_chars(at, at + kInt64Chars, v).ptr; }

inline void append_int(std::string& text, int64_t v) {
    char digits[kInt64Chars];
    const std::to_chars_result r = std::to_chars(digits, digits + kInt64Chars, v);
    text.append(digits, r.ptr);
}

}  // namespace korvel::log
