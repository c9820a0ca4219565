// The line "D" adds to a graph's key: when the graph was drawn and when its
// newest sample was taken, as the clocks of the run's zone show them, so an
// image that stopped being renewed, or a target that stopped sending, says
// so itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::graph {

// "drawn 2026-01-01 14:55 CET, newest sample 14:50": the sample's date only
// when it is not the drawing's, its zone only when that is another (summer
// time began or ended between them); ", no sample yet" for a history with
// none. A time the zone's calendar cannot hold is given in seconds since
// 1970.
std::string time_stamp_text(int64_t drawn, std::optional<int64_t> newest_sample,
                            const std::string& zone);

}  // namespace korvel::graph
