// Seeding fills the state with a multiplicative congruential sequence from
// the seed and then discards ten rounds of output, exactly as the C library
// does, so the first number given out is rand()'s first. That state never
// changes, so the compiler works it out once: a run or a batch line that
// starts a sequence copies it.
#include "korvel/rand_sequence.h"

namespace korvel {

namespace {

constexpr int32_t kUnseeded = 1;
constexpr std::size_t kSeparation = 3;  // how far `front` runs ahead of `rear`
constexpr std::size_t kDiscardedRounds = 10;

// seed * 16807 mod (2^31 - 1), by Schrage's method so nothing overflows.
constexpr int32_t park_miller_step(int32_t word) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    int32_t next = 16807 * lo - 2836 * hi;
    if (next < 0) next += 2147483647;
    return next;
}

constexpr int32_t advance(RandSequence& r) {
    r.state[r.front] += r.state[r.rear];
    const uint32_t value = r.state[r.front];
    r.front = (r.front + 1) % RandSequence::kWords;
    r.rear = (r.rear + 1) % RandSequence::kWords;
    return static_cast<int32_t>(value >> 1);
}

constexpr RandSequence seeded(int32_t seed) {
    RandSequence r;
    int32_t word = seed;
    r.state[0] = static_cast<uint32_t>(word);
    for (std::size_t i = 1; i < RandSequence::kWords; ++i) {
        word = park_miller_step(word);
        r.state[i] = static_cast<uint32_t>(word);
    }
    r.front = kSeparation;
    r.rear = 0;
    for (std::size_t i = 0; i < kDiscardedRounds * RandSequence::kWords; ++i) advance(r);
    return r;
}

constexpr RandSequence kUnseededState = seeded(kUnseeded);

}  // namespace

RandSequence unseeded_rand() { return kUnseededState; }

int32_t next_rand(RandSequence& r) { return advance(r); }

}  // namespace korvel
