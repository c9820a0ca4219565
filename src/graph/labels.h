// Grid mark and time label of one graph column, from the local time of the
// history row at the column: hours on a day graph, weekdays on a week graph,
// week numbers on a month graph, month names on a year graph.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace korvel {

// Graph types, chosen from the column length.
constexpr int kTypeDay = 1;
constexpr int kTypeWeek = 2;
constexpr int kTypeMonth = 3;
constexpr int kTypeYear = 4;

// Bits of a column's grid mark (lhist[x].time).
constexpr int64_t kMarkMinor = 1;
constexpr int64_t kMarkMajor = 2;

struct ColumnMark {
    int64_t mark = 0;   // 0 none, kMarkMinor and/or kMarkMajor
    std::string label;  // empty: no label
};

// Throws Fatal{1} after its message when the label cannot be stored.
ColumnMark column_mark(const std::tm& tm, int type, char weekformat);

}  // namespace korvel
