// localtime_r in the zone, and the abbreviation copied at once: tm_zone
// points into the C library's own storage, which the next tzset() may free.
#include "log/wall_clock.h"

#include <ctime>
#include <utility>

#include "zone_in_effect.h"

namespace korvel::log {

std::vector<std::optional<WallClock>> wall_clocks(std::span<const int64_t> times,
                                                  const std::string& zone) {
    std::vector<std::optional<WallClock>> clocks;
    clocks.reserve(times.size());
    const ZoneInEffect in_zone(zone);
    for (const int64_t t : times) {
        const time_t tt = static_cast<time_t>(t);
        std::tm tm{};
        if (localtime_r(&tt, &tm) == nullptr) {
            clocks.emplace_back();
            continue;
        }
        WallClock w;
        w.year = int64_t{tm.tm_year} + 1900;
        w.month = tm.tm_mon + 1;
        w.day = tm.tm_mday;
        w.hour = tm.tm_hour;
        w.minute = tm.tm_min;
        if (tm.tm_zone != nullptr) w.zone = tm.tm_zone;
        clocks.push_back(std::move(w));
    }
    return clocks;
}

}  // namespace korvel::log
