// A test's own system calls in the tool's table for as long as a value of
// this lives, and the table it found back after, so a failed expectation
// cannot leave the next test with a stubbed disk. Make one only while no
// run is in progress, as the table's own rule says.
#pragma once

#include "base/sys.h"

namespace korvel::testing {

class ReplacedCalls {
public:
    explicit ReplacedCalls(const base::sys::Calls& replacement) : saved_(base::sys::calls) {
        base::sys::calls = replacement;
    }
    ~ReplacedCalls() { base::sys::calls = saved_; }
    ReplacedCalls(const ReplacedCalls&) = delete;
    ReplacedCalls& operator=(const ReplacedCalls&) = delete;

private:
    base::sys::Calls saved_;
};

}  // namespace korvel::testing
