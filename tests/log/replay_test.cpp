// Which updates repeat line 1 and so are already recorded: the same time
// and the same two words, byte for byte; a fresh history, another time, or
// words equal only by value or that no update takes, are new samples.
#include "log/replay.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::log {
namespace {

constexpr int64_t kTime = 1700000100;
const RawSample kLineOne{kTime, "123456789012345678901234567890", "42"};

NewSample sample_of(int64_t time, std::string in, std::string out) {
    NewSample s;
    s.time = time;
    s.in = std::move(in);
    s.out = std::move(out);
    return s;
}

TEST(Replay, OnlyLineOneItselfIsRecorded) {
    struct Case {
        const char* why;
        RawSample line_one;
        NewSample sample;
        bool replay;
    };
    const Case cases[] = {
        {"line 1 again, thirty digits and all", kLineOne,
         sample_of(kTime, kLineOne.in, kLineOne.out), true},
        {"a second later", kLineOne, sample_of(kTime + 1, kLineOne.in, kLineOne.out), false},
        {"a second earlier (a time warp, which the update refuses)", kLineOne,
         sample_of(kTime - 1, kLineOne.in, kLineOne.out), false},
        {"the same time, another in", kLineOne, sample_of(kTime, "123", "42"), false},
        {"the same time, another out", kLineOne, sample_of(kTime, kLineOne.in, "43"), false},
        {"the same count written with a leading zero", kLineOne,
         sample_of(kTime, kLineOne.in, "042"), false},
        {"the same count with a plus sign", kLineOne, sample_of(kTime, kLineOne.in, "+42"), false},
        {"in and out swapped", RawSample{kTime, "7", "8"}, sample_of(kTime, "8", "7"), false},
        {"a fresh history's mark and time", RawSample{kTime, "x", "0"},
         sample_of(kTime, "x", "0"), false},
        {"a line 1 no update wrote: words no update takes", RawSample{kTime, "12a", "5"},
         sample_of(kTime, "12a", "5"), false},
        {"empty words on both sides", RawSample{kTime, "", ""}, sample_of(kTime, "", ""), false},
        {"an amount's words, which line 1 keeps as given", RawSample{kTime, "600", "900"},
         sample_of(kTime, "600", "900"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(is_replay(c.line_one, c.sample), c.replay);
    }
}

TEST(Replay, TheKindAndTheCeilingDoNotMatter) {
    // Line 1 holds neither: the same words at the same time are the same sample.
    NewSample s = sample_of(kTime, kLineOne.in, kLineOne.out);
    for (const CounterKind kind : {CounterKind::kCounter, CounterKind::kAmount, CounterKind::kGauge,
                                   CounterKind::kPerHour, CounterKind::kPerMinute}) {
        s.kind = kind;
        s.ceiling = static_cast<int64_t>(kind) * 1000;
        s.zero_on_reject = kind == CounterKind::kGauge;
        EXPECT_TRUE(is_replay(kLineOne, s));
    }
}

}  // namespace
}  // namespace korvel::log
