// One update command: a new sample becomes two rates, the history is
// re-averaged into its four tiers and the log is replaced durably.
#pragma once

#include <cstdint>
#include <string>

#include "log/history.h"

namespace korvel {

// Kinds of counter (absupdate), chosen by the command letter u a g h m.
constexpr int kKindCounter = 0;   // u: ever-growing, increase per second
constexpr int kKindAmount = 1;    // a: amount since the previous sample, per second
constexpr int kKindGauge = 2;     // g: the value is the rate
constexpr int kKindPerHour = 3;   // h: ever-growing, increase per hour
constexpr int kKindPerMinute = 4; // m: ever-growing, increase per minute

// What became of an update that returned.
enum class UpdateResult {
    kWritten,  // the new log is in place and in memory
    kRefused,  // time warp or a bad counter word: message written, nothing changed
};

// Takes the sample in, or refuses it; throws Fatal{1} after its message
// when the new log cannot be made or written.
UpdateResult update(Log& log, const Target& target, int64_t NOW, int options,
                    const std::string& in, const std::string& out, int64_t abs_max,
                    int absupdate);

}  // namespace korvel
