// The test-data command: overwrites every loaded row's in and out with
// pseudo-random values below the given bounds, drawn from the run's own
// sequence, which starts unseeded, so runs are repeatable.
#pragma once

#include <cstdint>

#include "korvel/rand_sequence.h"
#include "log/history.h"

namespace korvel {

// Bounds of 0 are refused by the caller.
void fill_test_data(log::Log& log, int32_t in_bound, int32_t out_bound, RandSequence& random);

}  // namespace korvel
