// Grid mark and time label of one graph column, from the local time of the
// history row at the column: hours on a day graph, weekdays on a week graph,
// week numbers on a month graph, month names on a year graph.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace korvel::graph {

// Kinds of graph, chosen from the seconds per column.
enum class GraphType { kDay, kWeek, kMonth, kYear };

// Bits of a column's grid mark.
constexpr int64_t kMarkMinor = 1;
constexpr int64_t kMarkMajor = 2;

struct ColumnMark {
    int64_t mark = 0;   // 0 none, kMarkMinor and/or kMarkMajor
    std::string label;  // empty: no label
};

// May throw std::bad_alloc when the label cannot be stored.
ColumnMark column_mark(const std::tm& tm, GraphType type, char week_letter);

}  // namespace korvel::graph
