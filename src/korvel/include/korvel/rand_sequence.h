// The pseudo-random numbers test data is made of: the sequence the C
// library's rand() yields in a process that never seeded it, kept as a value
// so that each run starts where a fresh process would, however many runs one
// process carries out. A value is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>

namespace korvel {

// The additive feedback generator behind glibc's rand(): 31 words of state,
// each new word the sum of the words 3 and 31 back, given out halved.
struct RandSequence {
    static constexpr std::size_t kWords = 31;
    std::array<uint32_t, kWords> state{};
    std::size_t front = 0;  // the word 3 ahead of `rear`, which the sum updates
    std::size_t rear = 0;
};

// The state of a process that has not called srand (the same as srand(1)).
RandSequence unseeded_rand();

// The next number, 0 to 2147483647, as rand() would return it.
int32_t next_rand(RandSequence& r);

}  // namespace korvel
