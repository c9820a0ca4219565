// Whether an update repeats the sample its log already holds on line 1: a
// batch line run again after its replies were lost, or a job a scheduler
// started twice. Such an update is already recorded, so its caller writes
// nothing. A pure function of line 1 and the new sample, for every store
// that takes samples; any thread may call it.
#pragma once

#include "log/history.h"
#include "log/new_sample.h"

namespace korvel::log {

// True when `sample` has line 1's time and both its counter words equal
// line 1's byte for byte. A fresh history has recorded no sample, and words
// no update accepts were never recorded by one.
bool is_replay(const RawSample& line_one, const NewSample& sample);

}  // namespace korvel::log
