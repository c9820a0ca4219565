// The rates of one sample: each kind of counter, the 0.5 rounding, the
// one-hour gap, the ceiling at full 64-bit width, the -z rule and the
// previous samples that cannot be used.
#include "log/rate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "korvel/settings.h"
#include "log/update.h"

namespace korvel {
namespace {

// Each case places its new sample at T plus its seconds, so the period under test is exactly the
// case's seconds.
constexpr int64_t T = 1000000000;  // time of the previous sample
// No int64 rate can exceed this, so a case that uses it and still expects row 0's rates or the -z
// zero is rejected for another reason: its age, its stored texts, a negative rate or one beyond
// int64.
constexpr int64_t kNoCeiling = std::numeric_limits<int64_t>::max();
constexpr int Z = kOptZeroOnReject;
// Row 0 holds the newest stored rates 77 (in) and 88 (out): a rejected
// or unformable rate becomes these, or 0 with -z.

struct Case {
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char* why;
    // Decides what is subtracted: the stored counter for kinds 0, 3 and 4, "0" for kinds 1 and 2.
    int kind;
    // Texts rather than integers, because the cases need counters wider than 64 bits, signs, and
    // stored values that are no number at all. An "x" in last_in alone makes both rates unusable.
    std::string last_in, last_out;
    // Usable from 1 to 3600 in these cases; 0 and 3601 make both rates fall back.
    int64_t seconds;  // since the previous sample
    std::string in, out;
    // Inclusive, and applied to each computed rate on its own: with 1000, a rate of 1000 passes
    // while 1001 beside it is rejected.
    int64_t abs_max;
    int options;
    // An unusable previous sample replaces both rates, but a rejected rate leaves the other alone:
    // going from 5000 to 100 gives row 0's 77 for in, while 5000 to 5300 over 300 s still gives 1
    // for out.
    int64_t rate_in, rate_out;
};

// Entries are positional, in the field order of Case. Both directions are checked in every entry,
// and the out value often tests a second point: 7200 over 3600 s is 2 + 0.5, truncated to 2, and 1
// per minute over 300 s is 0.2 + 0.5, truncated to 0.
const Case kCases[] = {
    // kind 0: increase per second, d / period + 0.5 truncated
    {"30000 and 60000 more over 300 s: 100 and 200", kKindCounter, "1000", "2000", 300, "31000",
     "62000", kNoCeiling, 0, 100, 200},
    {"150 over 300 s: 0.5 + 0.5 = 1; 149: 0.997 truncates to 0", kKindCounter, "1000", "1000",
     300, "1150", "1149", kNoCeiling, 0, 1, 0},
    {"exactly 3600 s is still usable: 36000 / 3600 = 10", kKindCounter, "0", "0", 3600, "36000",
     "7200", kNoCeiling, 0, 10, 2},
    {"3601 s: too old, row 0's rates although both counters are fine", kKindCounter, "0", "0",
     3601, "36000", "7200", kNoCeiling, 0, 77, 88},
    {"3601 s with -z: 0", kKindCounter, "0", "0", 3601, "36000", "7200", kNoCeiling, Z, 0, 0},
    {"equal times: period 0, row 0's rates", kKindCounter, "1000", "1000", 0, "2000", "2000",
     kNoCeiling, 0, 77, 88},
    {"counter went back 5000 -> 100: negative, rejected, row 0's", kKindCounter, "5000", "5000",
     300, "100", "5300", kNoCeiling, 0, 77, 1},
    {"counter went back with -z: 0", kKindCounter, "5000", "5000", 300, "100", "5300",
     kNoCeiling, Z, 0, 1},
    {"back by 300 over 300 s: -1 + 0.5 = -0.5 truncates to 0, accepted", kKindCounter, "1000",
     "1000", 300, "700", "1000", kNoCeiling, 0, 0, 0},
    {"fresh history ('x'): row 0's rates", kKindCounter, "x", "0", 300, "1000", "1000",
     kNoCeiling, 0, 77, 88},
    {"fresh history with -z: 0", kKindCounter, "x", "0", 300, "1000", "1000", kNoCeiling, Z, 0,
     0},
    {"stored in counter not a counter text: no usable sample", kKindCounter, "12ab", "0", 300,
     "1000", "1000", kNoCeiling, 0, 77, 88},
    {"stored out counter empty: no usable sample for either rate", kKindCounter, "0", "", 300,
     "1000", "1000", kNoCeiling, 0, 77, 88},
    {"counters wider than 64 bits: 30 digits, 30000 apart over 300 s", kKindCounter,
     "123456789012345678901234567890", "0", 300, "123456789012345678901234597890", "0",
     kNoCeiling, 0, 100, 0},
    {"signed counters: -100 -> 200 is +300 over 300 s", kKindCounter, "-100", "+100", 300,
     "200", "400", kNoCeiling, 0, 1, 1},
    // kinds 3 and 4: the factor 3600 / period or 60 / period
    {"per hour: 10 over 300 s is 10 * 12 + 0.5 -> 120", kKindPerHour, "0", "0", 300, "10", "1",
     kNoCeiling, 0, 120, 12},
    {"per minute: 10 over 300 s is 10 * 0.2 + 0.5 -> 2", kKindPerMinute, "0", "0", 300, "10",
     "1", kNoCeiling, 0, 2, 0},
    {"per hour with a bad stored counter: no usable sample", kKindPerHour, "-", "0", 300, "10",
     "1", kNoCeiling, 0, 77, 88},
    // kinds 1 and 2 subtract "0", whatever is stored
    {"amount: 600 after 300 s is 2 per second", kKindAmount, "99999", "99999", 300, "600", "0",
     kNoCeiling, 0, 2, 0},
    {"gauge: 42 after 1 s", kKindGauge, "0", "0", 1, "42", "7", kNoCeiling, 0, 42, 7},
    {"gauge: 42 after 3600 s", kKindGauge, "0", "0", 3600, "42", "7", kNoCeiling, 0, 42, 7},
    {"gauge after 3601 s: row 0's", kKindGauge, "0", "0", 3601, "42", "7", kNoCeiling, 0, 77, 88},
    {"gauge ignores a stored text that is no counter", kKindGauge, "junk", "junk", 300, "42", "7",
     kNoCeiling, 0, 42, 7},
    {"gauge still honours the fresh-history marker", kKindGauge, "x", "0", 300, "42", "7",
     kNoCeiling, 0, 77, 88},
    // the ceiling, compared as 64-bit values
    {"rate equal to abs_max is accepted", kKindGauge, "0", "0", 300, "1000", "1001", 1000, 0,
     1000, 88},
    {"abs_max + 1 with -z: rejected to 0, the other rate kept", kKindGauge, "0", "0", 300,
     "1001", "1000", 1000, Z, 0, 1000},
    {"5000000000 against 1000: rejected (as 32 bits it would be 705032704, below 1000)",
     kKindGauge, "0", "0", 300, "5000000000", "0", 1000, 0, 77, 0},
    {"5000000000 against 5000000000: accepted at full width", kKindGauge, "0", "0", 300,
     "5000000000", "0", 5000000000, 0, 5000000000, 0},
    {"9 * 10^18 + 0.5 is still an int64", kKindGauge, "0", "0", 300, "9000000000000000000", "0",
     kNoCeiling, 0, 9000000000000000000, 0},
    {"INT64_MAX + 0.5 rounds to 2^63 in double: beyond int64, rejected like a negative rate",
     kKindGauge, "0", "0", 300, "9223372036854775807", "0", kNoCeiling, 0, 77, 0},
    {"197-digit gauge: 10^197, rejected", kKindGauge, "0", "0", 300, std::string(197, '9'), "0",
     kNoCeiling, 0, 77, 0},
    {"197-digit counter per hour: about 1.2 * 10^198, rejected with -z to 0", kKindPerHour, "0",
     "0", 300, std::string(197, '9'), "0", kNoCeiling, Z, 0, 0},
    {"a negative abs_max rejects even 0", kKindGauge, "0", "0", 300, "0", "0", -1, 0, 77, 88},
    {"a repeated rate is not checked again: row 0's 77 above abs_max 50 stays", kKindCounter,
     "x", "0", 300, "0", "0", 50, 0, 77, 88},
};

// Row 0 is built once and shared by all cases, while the previous sample is rebuilt for each one
// from its stored texts.
TEST(Rate, Cases) {
    HISTORY row0;
    row0.time = T;
    // 77 and 88 differ from each other and from every rate the cases compute, so a fallback can't
    // pass for a calculation, nor in for out.
    row0.in = 77;
    row0.out = 88;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        LAST last;
        last.time = T;
        last.in = c.last_in;
        last.out = c.last_out;
        // Sample takes its kind last, after abs_max, unlike Case, where it comes second.
        const Sample s{T + c.seconds, c.in, c.out, c.abs_max, c.kind};
        const Rates r = compute_rates(s, last, row0, c.options);
        EXPECT_EQ(r.in, c.rate_in);
        EXPECT_EQ(r.out, c.rate_out);
    }
}

// The true gap is 2^64 - 1 seconds. Wrapped to 64 bits it would read as -1, which a plain test for
// more than 3600 would let through.
TEST(Rate, TimesAtTheEndsOfTheRangeDoNotOverflow) {
    // now - then does not fit int64: far more than an hour, row 0's rates.
    HISTORY row0;
    row0.in = 5;
    row0.out = 6;
    LAST last;
    last.time = std::numeric_limits<int64_t>::min();
    // Valid counters on both sides leave the gap as the only reason to fall back.
    last.in = "0";
    last.out = "0";
    const Sample s{std::numeric_limits<int64_t>::max(), "10", "10", kNoCeiling, kKindCounter};
    // Without -z the fallback is 5 and 6. With it the result would be 0, the same as 10 divided by
    // so long a period, and the test could not tell them apart.
    const Rates r = compute_rates(s, last, row0, 0);
    EXPECT_EQ(r.in, 5);
    EXPECT_EQ(r.out, 6);
}

}  // namespace
}  // namespace korvel
