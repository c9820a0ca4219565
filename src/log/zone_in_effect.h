// A time zone applied to the process for a while, for the calendars that
// reckon in a zone other than the run's own. localtime_r converts only in
// the process's zone, which the C library takes from TZ when tzset() is
// called; POSIX has no other way to convert in a named zone or by a TZ rule.
// Not for threads: a run is one thread, and each user sets TZ, converts, and
// puts the run's own TZ (or its absence) back before it returns, so the
// graph's labels and everything else still see the run's zone.
#pragma once

#include <string>

namespace korvel::log {

// `zone` in effect for this object's life, the run's TZ after it.
class ZoneInEffect {
public:
    explicit ZoneInEffect(const std::string& zone);
    ~ZoneInEffect();
    ZoneInEffect(const ZoneInEffect&) = delete;
    ZoneInEffect& operator=(const ZoneInEffect&) = delete;

private:
    bool had_tz_ = false;
    std::string run_tz_;
};

}  // namespace korvel::log
