// A sample as an update command gives it: the raw counter words, what they
// count, and how a rate that cannot be used is replaced. The rates take it
// in, the update plans with it. A plain value any thread may hold.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::log {

// What the counters of a sample count, chosen by the command letter.
enum class CounterKind {
    kCounter,    // u: ever-growing; the rate is the increase per second
    kAmount,     // a: the amount since the previous sample, per second
    kGauge,      // g: the value is the rate
    kPerHour,    // h: ever-growing; increase per hour
    kPerMinute,  // m: ever-growing; increase per minute
};

struct NewSample {
    int64_t time = 0;  // when it was taken: the time of the run
    std::string in;    // the raw counter words as given
    std::string out;
    int64_t ceiling = 0;  // the largest acceptable rate
    CounterKind kind = CounterKind::kCounter;
    bool zero_on_reject = false;  // a rejected rate is 0, not the newest stored rate
};

}  // namespace korvel::log
