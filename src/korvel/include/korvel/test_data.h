// The test-data command: overwrites every loaded row's in and out with
// pseudo-random values below the given bounds. rand() is never seeded, so
// runs are repeatable.
#pragma once

#include <cstdint>

#include "log/history.h"

namespace korvel {

// Bounds of 0 are refused by the caller.
void fill_test_data(log::Log& log, int32_t in_bound, int32_t out_bound);

}  // namespace korvel
