// Rates and amounts with the graph's prefixes: where the prefix changes,
// where rounding reaches the next one, the int64 limits, the last prefix,
// k and K as the graph takes them, and the key's two texts in bytes and
// bits.
#include "base/quantity_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace korvel::base {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(QuantityText, Amounts) {
    const UnitPrefixes si;
    const UnitPrefixes binary{1024, std::nullopt};
    const UnitPrefixes iec{1024, ",Ki,Mi"};
    struct Case {
        int64_t value;
        UnitPrefixes prefixes;
        const char* text;
    } const cases[] = {
        {0, si, "0 B"},
        {999, si, "999 B"},                     // below one step: the whole number
        {1000, si, "1.00 kB"},                  // one step
        {1234, si, "1.23 kB"},                  // three digits, rounded down
        {1235, si, "1.24 kB"},                  // and up (1.235 is 1.2350000...)
        {45678, si, "45.7 kB"},
        {456789, si, "457 kB"},
        {999499, si, "999 kB"},
        {999500, si, "1.00 MB"},                // 999.5 rounds to 1000: the next prefix
        {9995000, si, "10.0 MB"},               // 9.995 rounds to 10.0, not 10.00
        {456000000000, si, "456 GB"},
        {1230000000000, si, "1.23 TB"},
        {5000000000000000, si, "5000 TB"},      // past the last prefix: more digits
        {kMax, si, "9223372 TB"},
        {kMin, si, "-9223372 TB"},
        {-1234, si, "-1.23 kB"},
        {-999, si, "-999 B"},
        {1023, binary, "1023 B"},               // k 1024: below 1024 no prefix
        {1024, binary, "1.00 kB"},
        {1536, binary, "1.50 kB"},
        {1048575, binary, "1.00 MB"},           // 1023.999 k rounds to 1024 k
        {1048576, iec, "1.00 MiB"},
        {int64_t{1} << 40, iec, "1048576 MiB"},  // the list's last, Mi
        {12345, {1000, "x"}, "12345 xB"},       // one item: never a step
        {12345, {1000, ""}, "12345 B"},
        {123456789, {0, std::nullopt}, "123456789 B"},  // k 0, 1 or below: no prefix
        {123456789, {1, std::nullopt}, "123456789 B"},
        {123456789, {-1000, std::nullopt}, "123456789 B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(quantity_text(c.value, "B", c.prefixes), c.text);
    }
}

TEST(QuantityText, KeyTexts) {
    const UnitPrefixes si;
    // 5.15 MB/s is 41.2 Mbit/s.
    EXPECT_EQ(percentile_key_text(5150000, true, si), "95th: 41.2 Mbit/s");
    EXPECT_EQ(percentile_key_text(5150000, false, si), "95th: 5.15 MB/s");
    EXPECT_EQ(percentile_key_text(0, true, si), "95th: 0 bit/s");
    EXPECT_EQ(percentile_key_text(kMax, true, si), "95th: 9223372 Tbit/s") << "8x held there";
    EXPECT_EQ(totals_key_text(1230000000000, 456000000000, false, si),
              "in 1.23 TB, out 456 GB over the span");
    // 9.84 and 3.648 T: bits are bytes times 8.
    EXPECT_EQ(totals_key_text(1230000000000, 456000000000, true, si),
              "in 9.84 Tbit, out 3.65 Tbit over the span");
    EXPECT_EQ(totals_key_text(kMin, 7, true, si), "in -9223372 Tbit, out 56 bit over the span");
    EXPECT_EQ(totals_key_text(1048576, 1024, false, {1024, ",Ki,Mi"}),
              "in 1.00 MiB, out 1.00 KiB over the span");
}

}  // namespace
}  // namespace korvel::base
