// TZ is set and put back through the environment, then tzset() makes the
// C library read it again: the only way it learns of a change.
#include "zone_in_effect.h"

#include <cstdlib>
#include <ctime>

namespace korvel::log {

ZoneInEffect::ZoneInEffect(const std::string& zone) {
    if (const char* tz = std::getenv("TZ")) {
        had_tz_ = true;
        run_tz_ = tz;
    }
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

ZoneInEffect::~ZoneInEffect() {
    if (had_tz_) {
        setenv("TZ", run_tz_.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace korvel::log
