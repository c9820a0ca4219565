// The rates of one sample: each kind of counter, the 0.5 rounding, the
// one-hour gap, the ceiling at full 64-bit width, zero on reject and the
// previous samples that cannot be used.
#include "rates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "log/update.h"

namespace korvel::log {
namespace {

// Each table case places its new sample at T + seconds: 3600 gives 1000003600, the last moment at
// which the previous sample is still usable, and 0 gives T itself, where there is no period to
// divide by.
constexpr int64_t T = 1000000000;  // time of the previous sample
// With the ceiling at the top of int64, a rate can still be rejected for being negative or for not
// fitting int64, but not for exceeding the ceiling.
constexpr int64_t kNoCeiling = std::numeric_limits<int64_t>::max();
// zero_on_reject: a rejected rate is 0, or it repeats the newest stored rate.
constexpr bool kZero = true;
// The repeat works per direction: 77 stands in for the in rate and 88 for the out rate, so a case
// can expect one repeated value beside one computed value, such as 77 and 1.
constexpr bool kRepeat = false;
constexpr CounterKind kCounter = CounterKind::kCounter;
constexpr CounterKind kAmount = CounterKind::kAmount;
constexpr CounterKind kGauge = CounterKind::kGauge;
constexpr CounterKind kPerHour = CounterKind::kPerHour;
constexpr CounterKind kPerMinute = CounterKind::kPerMinute;
// The newest row holds the stored rates 77 (in) and 88 (out): a rejected
// or unformable rate becomes these, or 0 with zero_on_reject.

struct Case {
    const char* why;
    CounterKind kind;
    // Texts, not integers, because the cases need a 30-digit counter, the 'x' marker, an empty
    // text and "12ab", none of which an integer field could hold.
    std::string previous_in, previous_out;
    int64_t seconds;  // since the previous sample
    std::string in, out;
    // One ceiling bounds both directions, each on its own: with 1000, an in rate of 1000 passes
    // while an out rate of 1001 falls back to 88.
    int64_t ceiling;
    bool zero_on_reject;
    int64_t rate_in, rate_out;
};

// No case computes 77 or 88, so either value in the last two columns means the fallback was taken.
// A 0 is less telling: it is a rejected rate under kZero or an accepted small one. An unusable
// previous sample costs both rates, while a rejected value costs one: 5000 to 100 is rejected, yet
// 5000 to 5300 beside it gives 300 / 300 + 0.5 = 1.5, truncated to 1.
const Case kCases[] = {
    // counters: increase per second, d / period + 0.5 truncated
    {"30000 and 60000 more over 300 s: 100 and 200", kCounter, "1000", "2000", 300, "31000",
     "62000", kNoCeiling, kRepeat, 100, 200},
    {"150 over 300 s: 0.5 + 0.5 = 1; 149: 0.997 truncates to 0", kCounter, "1000", "1000", 300,
     "1150", "1149", kNoCeiling, kRepeat, 1, 0},
    {"exactly 3600 s is still usable: 36000 / 3600 = 10", kCounter, "0", "0", 3600, "36000", "7200",
     kNoCeiling, kRepeat, 10, 2},
    {"3601 s: too old, the newest row's rates although both counters are fine", kCounter, "0", "0",
     3601, "36000", "7200", kNoCeiling, kRepeat, 77, 88},
    {"3601 s with zero on reject: 0", kCounter, "0", "0", 3601, "36000", "7200", kNoCeiling, kZero,
     0, 0},
    {"equal times: period 0, the newest row's rates", kCounter, "1000", "1000", 0, "2000", "2000",
     kNoCeiling, kRepeat, 77, 88},
    {"counter went back 5000 -> 100: negative, rejected, the newest row's", kCounter, "5000",
     "5000", 300, "100", "5300", kNoCeiling, kRepeat, 77, 1},
    {"counter went back with zero on reject: 0", kCounter, "5000", "5000", 300, "100", "5300",
     kNoCeiling, kZero, 0, 1},
    {"back by 300 over 300 s: -1 + 0.5 = -0.5 truncates to 0, accepted", kCounter, "1000", "1000",
     300, "700", "1000", kNoCeiling, kRepeat, 0, 0},
    {"fresh history ('x'): the newest row's rates", kCounter, "x", "0", 300, "1000", "1000",
     kNoCeiling, kRepeat, 77, 88},
    {"fresh history with zero on reject: 0", kCounter, "x", "0", 300, "1000", "1000", kNoCeiling,
     kZero, 0, 0},
    {"stored in counter not a counter text: no usable sample", kCounter, "12ab", "0", 300, "1000",
     "1000", kNoCeiling, kRepeat, 77, 88},
    {"stored out counter empty: no usable sample for either rate", kCounter, "0", "", 300, "1000",
     "1000", kNoCeiling, kRepeat, 77, 88},
    {"counters wider than 64 bits: 30 digits, 30000 apart over 300 s", kCounter,
     "123456789012345678901234567890", "0", 300, "123456789012345678901234597890", "0", kNoCeiling,
     kRepeat, 100, 0},
    {"signed counters: -100 -> 200 is +300 over 300 s", kCounter, "-100", "+100", 300, "200", "400",
     kNoCeiling, kRepeat, 1, 1},
    // per hour and per minute: the factor 3600 / period or 60 / period
    {"per hour: 10 over 300 s is 10 * 12 + 0.5 -> 120", kPerHour, "0", "0", 300, "10", "1",
     kNoCeiling, kRepeat, 120, 12},
    {"per minute: 10 over 300 s is 10 * 0.2 + 0.5 -> 2", kPerMinute, "0", "0", 300, "10", "1",
     kNoCeiling, kRepeat, 2, 0},
    {"per hour with a bad stored counter: no usable sample", kPerHour, "-", "0", 300, "10", "1",
     kNoCeiling, kRepeat, 77, 88},
    // amounts and gauges subtract "0", whatever is stored
    {"amount: 600 after 300 s is 2 per second", kAmount, "99999", "99999", 300, "600", "0",
     kNoCeiling, kRepeat, 2, 0},
    {"gauge: 42 after 1 s", kGauge, "0", "0", 1, "42", "7", kNoCeiling, kRepeat, 42, 7},
    {"gauge: 42 after 3600 s", kGauge, "0", "0", 3600, "42", "7", kNoCeiling, kRepeat, 42, 7},
    {"gauge after 3601 s: the newest row's", kGauge, "0", "0", 3601, "42", "7", kNoCeiling, kRepeat,
     77, 88},
    {"gauge ignores a stored text that is no counter", kGauge, "junk", "junk", 300, "42", "7",
     kNoCeiling, kRepeat, 42, 7},
    {"gauge still honours the fresh-history marker", kGauge, "x", "0", 300, "42", "7", kNoCeiling,
     kRepeat, 77, 88},
    // the ceiling, compared as 64-bit values
    {"rate equal to the ceiling is accepted", kGauge, "0", "0", 300, "1000", "1001", 1000, kRepeat,
     1000, 88},
    {"the ceiling + 1 with zero on reject: rejected to 0, the other rate kept", kGauge, "0", "0",
     300, "1001", "1000", 1000, kZero, 0, 1000},
    {"5000000000 against 1000: rejected (as 32 bits it would be 705032704, below 1000)", kGauge,
     "0", "0", 300, "5000000000", "0", 1000, kRepeat, 77, 0},
    {"5000000000 against 5000000000: accepted at full width", kGauge, "0", "0", 300, "5000000000",
     "0", 5000000000, kRepeat, 5000000000, 0},
    {"9 * 10^18 + 0.5 is still an int64", kGauge, "0", "0", 300, "9000000000000000000", "0",
     kNoCeiling, kRepeat, 9000000000000000000, 0},
    {"INT64_MAX + 0.5 rounds to 2^63 in double: beyond int64, rejected like a negative rate",
     kGauge, "0", "0", 300, "9223372036854775807", "0", kNoCeiling, kRepeat, 77, 0},
    {"197-digit gauge: 10^197, rejected", kGauge, "0", "0", 300, std::string(197, '9'), "0",
     kNoCeiling, kRepeat, 77, 0},
    {"197-digit counter per hour: about 1.2 * 10^198, rejected with zero on reject to 0", kPerHour,
     "0", "0", 300, std::string(197, '9'), "0", kNoCeiling, kZero, 0, 0},
    {"a negative ceiling rejects even 0", kGauge, "0", "0", 300, "0", "0", -1, kRepeat, 77, 88},
    {"a repeated rate is not checked again: the newest row's 77 above the ceiling 50 stays",
     kCounter, "x", "0", 300, "0", "0", 50, kRepeat, 77, 88},
};

TEST(Rates, Cases) {
    // One row serves the whole table, so the expected 77 and 88 also rely on compute_rates leaving
    // it unchanged from case to case.
    Row newest_row;
    newest_row.time = T;
    newest_row.in = 77;
    newest_row.out = 88;
    for (const Case& c : kCases) {
        // Adds the case's text to a failure in this iteration; without it the report would show
        // two numbers and not which table row they belong to.
        SCOPED_TRACE(c.why);
        const RawSample previous{T, c.previous_in, c.previous_out};
        const NewSample s{T + c.seconds, c.in, c.out, c.ceiling, c.kind, c.zero_on_reject};
        const Rates r = compute_rates(s, previous, newest_row);
        // EXPECT lets the loop go on after a mismatch, so one run reports both directions and the
        // remaining cases too.
        EXPECT_EQ(r.in, c.rate_in);
        EXPECT_EQ(r.out, c.rate_out);
    }
}

// The true distance between the two times is 2^64 - 1. Signed overflow is undefined in C++, and a
// difference wrapped to 64 bits would be -1, which says nothing of the real gap.
TEST(Rates, TimesAtTheEndsOfTheRangeDoNotOverflow) {
    // now - then does not fit int64: far more than an hour, the newest row's rates.
    Row newest_row;
    newest_row.in = 5;
    newest_row.out = 6;
    // Both counters rise from 0 to 10 and no ceiling is in the way, so the distance in time is the
    // one reason left for expecting the stored 5 and 6.
    const RawSample previous{std::numeric_limits<int64_t>::min(), "0", "0"};
    const NewSample s{std::numeric_limits<int64_t>::max(), "10", "10", kNoCeiling, kCounter,
                      kRepeat};
    const Rates r = compute_rates(s, previous, newest_row);
    EXPECT_EQ(r.in, 5);
    EXPECT_EQ(r.out, 6);
}

}  // namespace
}  // namespace korvel::log
