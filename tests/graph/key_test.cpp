// The key's layout as a table: which series get an entry, in which order,
// and where each lands. An entry is a 7-pixel square, a 4-pixel gap and its
// name at 6 pixels a character; entries are 12 apart and start at the data
// area's left edge, 81; a line ends 8 pixels inside the canvas's right edge.
#include "key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_fixtures.h"

namespace korvel::graph {
namespace {

struct Placed {
    std::string name;
    int x;
    int line;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << p.name << " at " << p.x << " line " << p.line;
}

TEST(Key, Layout) {
    struct Case {
        bool peaks, in_series, out_series, percentage;
        int width;
        std::vector<Placed> placed;
        int lines;
        const char* why;
    } const cases[] = {
        {true, true, true, true, 530,
         {{"in", 81, 0}, {"out", 116, 0}, {"in peak", 157, 0}, {"out peak", 222, 0},
          {"percent", 293, 0}},
         1,
         "all five: in 81 + 23 + 12 = 116, out + 29 + 12 = 157, in peak + 53 + 12 = 222, "
         "out peak + 59 + 12 = 293"},
        {false, true, true, false, 500, {{"in", 81, 0}, {"out", 116, 0}}, 1,
         "graph i: no peaks"},
        {true, false, true, false, 500, {{"out", 81, 0}, {"out peak", 122, 0}}, 1,
         "-i: neither in nor in peak; out 81 + 29 + 12 = 122"},
        {true, true, false, true, 500, {{"in", 81, 0}, {"in peak", 116, 0}, {"percent", 181, 0}},
         1, "-o: neither out nor out peak"},
        {true, false, false, false, 500, {}, 1, "nothing drawn: an empty line all the same"},
        {true, true, true, true, 230,
         {{"in", 81, 0}, {"out", 116, 0}, {"in peak", 157, 0}, {"out peak", 81, 1},
          {"percent", 152, 1}},
         2, "100 columns, percentage: out peak would end at 281 > 222, so a second line"},
        {true, true, true, false, 281 + 8,
         {{"in", 81, 0}, {"out", 116, 0}, {"in peak", 157, 0}, {"out peak", 222, 0}}, 1,
         "out peak ends exactly at the inner edge: it stays"},
        {true, true, true, false, 280 + 8,
         {{"in", 81, 0}, {"out", 116, 0}, {"in peak", 157, 0}, {"out peak", 81, 1}}, 2,
         "one pixel less: it moves down"},
        {true, true, true, false, 100,
         {{"in", 81, 0}, {"out", 81, 1}, {"in peak", 81, 2}, {"out peak", 81, 3}}, 4,
         "a canvas too narrow for any two: one entry a line, none left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest a = day_request();
        a.peaks = c.peaks;
        GraphStyle s;
        s.in_series = c.in_series;
        s.out_series = c.out_series;
        s.percentage = c.percentage;
        const KeyLayout k = key_layout(a, s, c.width);
        std::vector<Placed> placed;
        for (std::size_t i = 0; i < k.count; ++i) {
            placed.push_back({k.entries[i].name, k.entries[i].x, k.entries[i].line});
        }
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(k.lines, c.lines);
    }
}

// Each entry in its series' colour, as the user set it.
TEST(Key, ColoursAreTheSeries) {
    GraphRequest a = day_request();
    GraphStyle s;
    s.percentage = true;
    s.in_area = {1, 2, 3};
    s.out_line = {4, 5, 6};
    s.in_peak = {7, 8, 9};
    s.out_peak = {10, 11, 12};
    s.percent_line = {13, 14, 15};
    const KeyLayout k = key_layout(a, s, 530);
    ASSERT_EQ(k.count, 5u);
    const Colour want[] = {s.in_area, s.out_line, s.in_peak, s.out_peak, s.percent_line};
    for (std::size_t i = 0; i < k.count; ++i) EXPECT_EQ(k.entries[i].colour, want[i]) << i;
}

}  // namespace
}  // namespace korvel::graph
