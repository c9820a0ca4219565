// Scanning the two kinds of line in a log. Row lines are read leniently, the
// way five "%lld" conversions would read them, so every log ever written
// still loads, and a row exactly as the writer writes it eight digits at a
// time; the sample line is read strictly, as a bad one poisons rates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "log/history.h"

namespace korvel::log {

// Numbers a full history row holds: time, in, out, inmax, outmax.
constexpr int kRowNumbers = 5;

// Longest counter text line 1 may hold.
constexpr std::size_t kMaxCounterText = 199;

// Reads up to kRowNumbers numbers from the start of `line` into `v`, each
// after optional white space, with an optional sign; stops at the first field
// that is not a number. Out-of-range numbers saturate. Returns the count read.
int scan_row(std::string_view line, int64_t (&v)[kRowNumbers]);

// Zero bytes a text must be followed by for scan_written_row: it reads eight
// bytes at a time, and a zero byte is none it takes.
constexpr std::size_t kScanPadding = 8;

// The written form, eight digits at a time; inline, as loading reads every
// row through it.
namespace written {

// Eight bytes from `p` as one number, the first byte lowest.
inline uint64_t load_eight(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

constexpr uint64_t kEachByte = 0x0101010101010101;

// The top bit of each byte of `v` that is no digit. Exact up to the first
// such byte: a borrow or carry out of it may mark the bytes after it wrongly.
inline uint64_t non_digits(uint64_t v) {
    // Below '0' the subtraction sets the top bit, above '9' the addition.
    return ((v - '0' * kEachByte) | (v + (0x80 - '9' - 1) * kEachByte)) & (0x80 * kEachByte);
}

// The digits in the low bytes of `v`, as a number: they are moved up by
// `shift` bits to the top (the bytes below then read as leading zeros), and
// summed in pairs, then fours, then the two fours. The multipliers fit in
// an instruction; only one mask is a constant to load.
inline uint64_t digits_value(uint64_t v, unsigned shift) {
    v = (v - '0' * kEachByte) << shift;
    v = v * 10 + (v >> 8);                                    // pairs in bytes 0, 2, 4, 6
    v = ((v & 0x00FF00FF00FF00FF) * (1 + (100 << 16))) >> 16;  // fours in bits 0 and 32
    return (v & 0xFFFF) * 10000 + ((v >> 32) & 0xFFFF);
}

// The shift that brings the digits before the first non-digit of `v` to
// the top, from the bit that marks that non-digit (8n + 7 for n digits).
constexpr unsigned shift_from_stop(unsigned stop_bit) { return 64 + 7 - stop_bit; }

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Digits of the longest int64, and its magnitude.
constexpr int kInt64Digits = 19;
constexpr uint64_t kInt64Max = std::numeric_limits<int64_t>::max();

// A number read and where it ends, or a null end.
struct Scanned {
    const char* end;
    int64_t value;
};

// Any number as the writer writes it, `digits` after its sign: the rare
// ones, negative or of sixteen digits or more, out of the way. Returned by
// value, so that the common path keeps its numbers in registers.
Scanned scan_any_number(const char* digits, bool negative);

inline const char* rare(Scanned s, int64_t& value) {
    value = s.value;
    return s.end;
}

// One number as the writer writes it at `p`. Returns the end of its
// digits, or null when it is not written so. Unsigned numbers of up to
// fifteen digits, nearly all a log holds, take two loads of eight bytes.
inline const char* scan_number(const char* p, int64_t& value) {
    const uint64_t eight = load_eight(p);
    // Unsigned, as it moves a pointer: no sign extension.
    const auto stop = static_cast<unsigned>(std::countr_zero(non_digits(eight)));  // 64: 8 digits
    const bool zero_first = (eight & 0xFF) == '0';
    if (stop == 7) return (eight & 0xFF) == '-' ? rare(scan_any_number(p + 1, true), value) : nullptr;
    if (zero_first && stop != 15) return nullptr;  // a leading zero
    if (stop < 64) {
        value = static_cast<int64_t>(digits_value(eight, shift_from_stop(stop)));
        return p + stop / 8;
    }
    const uint64_t next = load_eight(p + 8);
    const auto next_stop = static_cast<unsigned>(std::countr_zero(non_digits(next)));
    if (next_stop == 64) return rare(scan_any_number(p, false), value);
    uint64_t magnitude = digits_value(eight, 0);
    if (next_stop > 7) {
        magnitude = magnitude * kPowersOfTen[next_stop / 8] +
                    digits_value(next, shift_from_stop(next_stop));
    }
    value = static_cast<int64_t>(magnitude);
    return p + 8 + next_stop / 8;
}

// A number and the character that must follow it; the position after that.
inline const char* scan_field(const char* p, int64_t& value, char end) {
    p = scan_number(p, value);
    return p != nullptr && *p == end ? p + 1 : nullptr;
}

}  // namespace written

// Reads a row line as the tool writes it, and only such a line, from `p`:
// five numbers, each a '-' or none and then 1 to 19 digits without leading
// zeros (no "-0"), within int64, one blank between them, and the newline.
// Returns the position after the newline, or null for any other line; where
// it returns a position, scan_row would read the same five numbers from the
// line and the writer would write them as the same text. The text at `p`
// must be followed by kScanPadding zero bytes.
inline const char* scan_written_row(const char* p, int64_t (&v)[kRowNumbers]) {
    // Written out field by field: a loop costs a tenth of the scan.
    static_assert(kRowNumbers == 5);
    if ((p = written::scan_field(p, v[0], ' ')) == nullptr) return nullptr;
    if ((p = written::scan_field(p, v[1], ' ')) == nullptr) return nullptr;
    if ((p = written::scan_field(p, v[2], ' ')) == nullptr) return nullptr;
    if ((p = written::scan_field(p, v[3], ' ')) == nullptr) return nullptr;
    return written::scan_field(p, v[4], '\n');
}

// True when `line` holds nothing but white space (or nothing at all).
bool is_blank_line(std::string_view line);

// Splits a sample line into its time and two counter texts. False (and `sample`
// untouched) unless it holds exactly those three fields, the time an
// optional sign and digits only, each counter at most 199 characters.
bool scan_sample_line(std::string_view line, RawSample& sample);

}  // namespace korvel::log
