// The stamp's text as a table, in real zones: the drawing's date, minute and
// zone, the sample's minute alone on the same day and zone, its date on
// another day, its zone when summer time began or ended between them, and
// what a history without a sample or a time past the calendar gives. The
// expected local times are read off the zone files' rules by hand.
#include "time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace korvel::graph {
namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

TEST(TimeStamp, Cases) {
    struct Case {
        int64_t drawn;
        std::optional<int64_t> sample;
        const char* zone;
        const char* text;
        const char* why;
    } const cases[] = {
        {1767275700, 1767275400, "Europe/Berlin", "drawn 2026-01-01 14:55 CET, newest sample 14:50",
         "13:55 UTC is 14:55 in Berlin's winter"},
        {1767275759, 1767275459, "Europe/Berlin", "drawn 2026-01-01 14:55 CET, newest sample 14:50",
         "seconds are not shown: 14:55:59 and 14:50:59 as the minutes"},
        {1767279300, 1767279300, "UTC", "drawn 2026-01-01 14:55 UTC, newest sample 14:55",
         "the sample of this run, at the run's time"},
        {1767225900, 1767225000, "UTC", "drawn 2026-01-01 00:05 UTC, newest sample 2025-12-31 23:50",
         "a sample of the day before keeps its date"},
        {1761440700, 1761440100, "Europe/Berlin",
         "drawn 2025-10-26 02:05 CET, newest sample 02:55 CEST",
         "01:05 UTC after summer time ended, a sample at 00:55 UTC before: the same day, "
         "another zone"},
        {1767279300, std::nullopt, "UTC", "drawn 2026-01-01 14:55 UTC, no sample yet",
         "a fresh history"},
        {1767279300, 1767279300, "<+0530>-5:30", "drawn 2026-01-01 20:25 +0530, newest sample 20:25",
         "a TZ rule and its own abbreviation"},
        {kMax64, 1767279300, "UTC",
         "drawn 9223372036854775807 (seconds since 1970), newest sample 2026-01-01 14:55 UTC",
         "a run's time no calendar holds, given as it is; the sample then with its zone"},
    };
    const char* tz = std::getenv("TZ");
    const std::string run_tz = tz != nullptr ? tz : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(time_stamp_text(c.drawn, c.sample, c.zone), c.text);
        const char* after = std::getenv("TZ");
        EXPECT_EQ(after != nullptr, tz != nullptr) << "the run's TZ is put back";
        if (after != nullptr) {
            EXPECT_EQ(after, run_tz);
        }
    }
}

}  // namespace
}  // namespace korvel::graph
