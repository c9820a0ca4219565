// A moment as the clocks of a time zone show it: the local date, hour and
// minute, and the zone's abbreviation then ("CET", "CEST"), as a graph's
// time stamp tells when it was drawn. The zone is an IANA name or any TZ
// value. Not for threads: it is applied by changing the process's TZ while
// a call runs, as the daily exports' days are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::log {

struct WallClock {
    int64_t year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // of the month, 1 to 31
    int hour = 0;
    int minute = 0;
    std::string zone;  // the abbreviation in effect then; may be empty
    bool operator==(const WallClock&) const = default;
};

// The wall clock of `zone` at each of `times`, in their order, with the
// zone put in effect once for all of them; none for a time the system
// cannot break down.
std::vector<std::optional<WallClock>> wall_clocks(std::span<const int64_t> times,
                                                  const std::string& zone);

}  // namespace korvel::log
