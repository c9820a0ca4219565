// Minutes, not seconds: the stamp says how old a picture is, and five-minute
// samples are not told apart by their seconds.
#include "time_stamp.h"

#include <cstdio>
#include <vector>

#include "log/wall_clock.h"

namespace korvel::graph {

namespace {

std::string date_text(const log::WallClock& w) {
    char text[40];
    // The year is cast to match %lld and padded to at least four digits, so year 987 gives "0987".
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(w.year), w.month,
                  w.day);
    return text;
}

std::string minute_text(const log::WallClock& w) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", w.hour, w.minute);
    return text;
}

std::string seconds_text(int64_t t) { return std::to_string(t) + " (seconds since 1970)"; }

// An empty zone adds nothing, not even the separating space.
std::string with_zone(std::string text, const std::string& zone) {
    return zone.empty() ? text : text + " " + zone;
}

}  // namespace

std::string time_stamp_text(int64_t drawn, std::optional<int64_t> newest_sample,
                            const std::string& zone) {
    // The order fixes the indexes below: clocks[0] belongs to the drawing, and clocks[1] exists
    // only with a sample, so the return for no sample must come before it is read.
    std::vector<int64_t> times{drawn};
    if (newest_sample) times.push_back(*newest_sample);
    const std::vector<std::optional<log::WallClock>> clocks = log::wall_clocks(times, zone);

    const std::optional<log::WallClock>& at = clocks[0];
    std::string text = "drawn ";
    text += at ? with_zone(date_text(*at) + " " + minute_text(*at), at->zone) : seconds_text(drawn);
    if (!newest_sample) return text + ", no sample yet";

    const std::optional<log::WallClock>& sample = clocks[1];
    text += ", newest sample ";
    if (!sample) return text + seconds_text(*newest_sample);
    // Without a clock for the drawing this is false, so the sample carries its full date.
    const bool same_day = at && at->year == sample->year && at->month == sample->month &&
                          at->day == sample->day;
    std::string when = same_day ? minute_text(*sample) : date_text(*sample) + " " + minute_text(*sample);
    // Drawn at 03:05 CEST with a sample from 01:55 CET the same day, the line ends "newest sample
    // 01:55 CET"; without the zone the gap would look an hour longer.
    if (!at || at->zone != sample->zone) when = with_zone(when, sample->zone);
    return text + when;
}

}  // namespace korvel::graph
