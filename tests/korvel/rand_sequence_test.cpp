// The run's own sequence against the C library's rand() itself, from the
// state of a process that never seeded it (which srand(1) restores).
#include "korvel/rand_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel {
namespace {

TEST(RandSequence, YieldsWhatUnseededRandYields) {
    std::srand(1);
    RandSequence r = unseeded_rand();
    // Well past the 31 words of state, so every word has been replaced many times.
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(next_rand(r), std::rand()) << "number " << i;
    }
}

TEST(RandSequence, EachSequenceStartsAfresh) {
    RandSequence first = unseeded_rand();
    for (int i = 0; i < 1000; ++i) next_rand(first);
    RandSequence second = unseeded_rand();
    EXPECT_EQ(next_rand(second), 1804289383);  // rand()'s first number in a fresh process
}

}  // namespace
}  // namespace korvel
