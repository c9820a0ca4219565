// The key's layout as a table: which series get an entry, in which order,
// and where each lands. An entry is a 7-pixel square, a 4-pixel gap and its
// name at 6 pixels a character; entries are 12 apart and start at the data
// area's left edge, 81; a line ends 8 pixels inside the canvas's right edge.
#include "key.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "graph_fixtures.h"

namespace korvel::graph {
namespace {

// What a case compares of a key entry: its text, its left edge in pixels and its line, counted
// from 0. Colour and square are not part of it; other checks cover those. The defaulted comparison
// lets whole vectors be compared, so a missing, extra or reordered entry fails as well as a
// misplaced one.
struct Placed {
    std::string name;
    int x;
    int line;
    bool operator==(const Placed&) const = default;
};

// GoogleTest finds this operator through the namespace of Placed and uses it to print the elements
// of both vectors when they differ; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << p.name << " at " << p.x << " line " << p.line;
}

TEST(Key, Layout) {
    struct Case {
        bool peaks, in_series, out_series, percentage;
        // The whole canvas, not the data area, so the last usable pixel position is width - 8. At
        // 230 that is 222: percent follows out peak on the second line at 81 + 59 + 12 = 152 and
        // ends at 152 + 11 + 42 = 205.
        int width;
        std::vector<Placed> placed;
        // A count, while Placed::line is an index: the last entry's line plus one, or 1 when there
        // are no entries.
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
        // The peaks switch sits in the request and the series switches in the style; a peak entry
        // needs both its series and this one.
        a.peaks = c.peaks;
        GraphStyle s;
        s.key = true;
        s.in_series = c.in_series;
        s.out_series = c.out_series;
        s.percentage = c.percentage;
        // The style leaves the 95th, totals and stamp off, so empty figures are enough here.
        const KeyLayout k = key_layout(a, s, KeyFigures{}, c.width);
        std::vector<Placed> placed;
        for (const KeyEntry& e : k.entries) placed.push_back({e.text, e.x, e.line});
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(k.lines, c.lines);
    }
}

// The figures follow the series: the 95th with its square, the totals and
// the stamp as their text alone (6 pixels a character), each where the line
// still holds it, else at the start of the next; P, V or D alone make a key
// without Y's series.
TEST(Key, FiguresFollowTheSeries) {
    // These texts are both the input and the expected entry names: the layout places or breaks
    // them but does not word them.
    const std::string p95 = "95th: 5.19 Mbit/s";                       // 17: 11 + 102 = 113
    const std::string totals = "in 128 Gbit, out 43.0 Gbit over the span";  // 40: 240
    const std::string stamp = "drawn 2023-11-15 04:00 UTC, newest sample 04:00";  // 47: 282
    struct Case {
        bool key, percentile, totals, stamp;
        int width;
        // A text too long for one line appears as several entries, one for each piece.
        std::vector<Placed> placed;
        int lines;
        const char* why;
    } const cases[] = {
        {true, true, true, true, 500,
         {{"in", 81, 0}, {"out", 116, 0}, {"in peak", 157, 0}, {"out peak", 222, 0},
          {p95, 293, 0}, {totals, 81, 1}, {stamp, 81, 2}},
         3,
         "out peak ends at 281, the 95th at 293 + 113 = 406 <= 492; the totals would end at "
         "418 + 240: next line, 81 + 240 + 12 = 333, the stamp 333 + 282: next line"},
        {false, true, false, false, 500, {{p95, 81, 0}}, 1, "P alone: a key of the 95th"},
        {false, false, true, true, 700, {{totals, 81, 0}, {stamp, 333, 0}}, 1,
         "V and D on a wide graph: 333 + 282 = 615 <= 692, one line"},
        {false, false, true, true, 237,
         {{"in 128 Gbit, out 43.0", 81, 0}, {"Gbit over the span", 81, 1},
          {"drawn 2023-11-15 04:00", 81, 2}, {"UTC, newest sample 04:00", 81, 3}},
         4,
         "137 columns: lines of 229 - 81 = 148 pixels, 24 characters, so both texts are broken "
         "at the last blank that fits"},
        {false, false, false, true, 170,
         {{"drawn", 81, 0}, {"2023-11-15", 81, 1}, {"04:00 UTC,", 81, 2}, {"newest sample", 81, 3},
          {"04:00", 81, 4}},
         5,
         "lines of 81 pixels, 13 characters: pieces up to the last blank that fits, each "
         "where the flow puts it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.key = c.key;
        // The percentile is a mode rather than a switch; the default mode gives no entry for the
        // 95th.
        if (c.percentile) s.percentile = log::PercentileMode::kMax;
        s.totals = c.totals;
        s.stamp = c.stamp;
        EXPECT_TRUE(has_key(s));
        // Every case gets all three texts, so the style alone decides which appear. The number is
        // the text's 5.19 Mbit/s divided by 8, 648,750.
        const KeyFigures figures{5'190'000 / 8, p95, totals, stamp};
        // Looked up by entry text, so the totals, the stamp and any piece broken off them must
        // come without a square.
        const std::set<std::string> squared{"in", "out", "in peak", "out peak", p95};
        const KeyLayout k = key_layout(day_request(), s, figures, c.width);
        std::vector<Placed> placed;
        for (const KeyEntry& e : k.entries) {
            placed.push_back({e.text, e.x, e.line});
            EXPECT_EQ(e.square, squared.count(e.text) == 1) << e.text;
        }
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(k.lines, c.lines);
    }
    // The counterpart to the check in the loop, where every case has at least one of the four
    // switched on.
    EXPECT_FALSE(has_key(GraphStyle{})) << "without Y, P, V and D: no key";
}

// Each entry in its series' colour, as the user set it.
TEST(Key, ColoursAreTheSeries) {
    GraphRequest a = day_request();
    GraphStyle s;
    s.key = true;
    s.percentage = true;
    // Five different colours, so that two swapped series cannot pass unnoticed. The in entry takes
    // the area's colour, the out entry the line's.
    s.in_area = {1, 2, 3};
    s.out_line = {4, 5, 6};
    s.in_peak = {7, 8, 9};
    s.out_peak = {10, 11, 12};
    s.percent_line = {13, 14, 15};
    const KeyLayout k = key_layout(a, s, KeyFigures{}, 530);
    // Stops the test on a wrong count, since the loop below indexes the five wanted colours by
    // entry.
    ASSERT_EQ(k.entries.size(), 5u);
    // Must stay in the key's own order: in, out, in peak, out peak, percent.
    const Colour want[] = {s.in_area, s.out_line, s.in_peak, s.out_peak, s.percent_line};
    for (std::size_t i = 0; i < k.entries.size(); ++i) EXPECT_EQ(k.entries[i].colour, want[i]) << i;
}

}  // namespace
}  // namespace korvel::graph
