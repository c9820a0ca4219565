// What an outcome means for the run, as report.cpp judges it, and what one
// command did: the words every handler returns and the loop goes on by.
#pragma once

#include <cstddef>

namespace korvel {

enum class Verdict {
    kGoOn,
    kRefused,  // an update left its log unchanged; the run goes on
    kStop,     // the run ends with kStatusFailed
};

// What one command did: the words it consumed, itself included, and what
// its outcome means for the run.
struct CommandStep {
    std::size_t used = 0;
    Verdict verdict = Verdict::kGoOn;
};

}  // namespace korvel
