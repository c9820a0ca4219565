// Byte for byte, not by value: "0100" and "100" are the same count but not
// the same words, and only the same words prove the same sample was sent.
#include "log/replay.h"

#include "log/counter_difference.h"
#include "log/export.h"

namespace korvel::log {

bool is_replay(const RawSample& line_one, const NewSample& sample) {
    return has_sample(line_one) && sample.time == line_one.time && sample.in == line_one.in &&
           sample.out == line_one.out && is_counter_text(sample.in) && is_counter_text(sample.out);
}

}  // namespace korvel::log
