// Rates and amounts as a graph's key writes them: three significant digits
// and a unit prefix, chosen by the graph's own prefix settings (k: the data
// value one prefix step stands for; K: the user's list), so "95th: 41.2
// Mbit/s" and "in 1.23 TB, out 456 GB over the span" read as the axis does.
// Pure: any thread may call it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::base {

// The prefixes when the user gave no list: item q stands for step^q.
constexpr std::string_view kDefaultUnitPrefixes = ",k,M,G,T";

struct UnitPrefixes {
    int64_t step = 1000;              // k; below 2, no prefix is ever used
    std::optional<std::string> list;  // K, comma separated; none: kDefaultUnitPrefixes
};

// `value` and `unit` with the prefix that brings it below one step, no
// further than the list's last: below one step the whole number ("999 B"),
// from there three significant digits of value / step^q ("1.23 kB", "45.7
// kB", "456 kB"), more digits past the last prefix ("5000 TB"). An empty
// prefix leaves none; a rounding that reaches a step takes the next prefix.
std::string quantity_text(int64_t value, std::string_view unit, const UnitPrefixes& prefixes);

// "95th: 41.2 Mbit/s": a rate in the log's unit a second, times 8 with
// `bits` (held at the int64 limits), as bytes (B/s) or bits (bit/s).
std::string percentile_key_text(int64_t rate, bool bits, const UnitPrefixes& prefixes);

// "in 1.23 TB, out 456 GB over the span": amounts in the log's unit (B), or
// times 8 in bits (bit) with `bits`.
std::string totals_key_text(int64_t in_bytes, int64_t out_bytes, bool bits,
                            const UnitPrefixes& prefixes);

}  // namespace korvel::base
