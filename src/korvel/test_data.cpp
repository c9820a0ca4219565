// The sequence yields 0 to 2147483647, so the remainder takes the sign of
// nothing but itself; a negative bound behaves like its magnitude.
#include "korvel/test_data.h"

namespace korvel {

void fill_test_data(log::Log& log, int32_t in_bound, int32_t out_bound, RandSequence& random) {
    for (int i = 0; i < log.valid_rows(); ++i) {
        const auto in = static_cast<int64_t>(next_rand(random) % in_bound);
        const auto out = static_cast<int64_t>(next_rand(random) % out_bound);
        log.set_rates(static_cast<std::size_t>(i), in, out);
    }
}

}  // namespace korvel
