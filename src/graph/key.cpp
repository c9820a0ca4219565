// A key entry is never split: one that does not fit after the others in a
// line starts the next line. Only an entry wider than a whole line (a canvas
// a few dozen pixels wide) is cut, when it is drawn.
#include "key.h"

#include <cstring>

#include "small_font.h"

namespace korvel::graph {

namespace {

constexpr int kKeyLeft = 81;      // the data area's left edge, whatever the scales
constexpr int kKeyEntryGap = 12;  // two characters between entries

int entry_width(const char* name) {
    return kKeySquare + kKeyGap + kFontWidth * static_cast<int>(std::strlen(name));
}

}  // namespace

KeyLayout key_layout(const GraphRequest& r, const GraphStyle& s, int width) {
    const struct {
        bool drawn;
        const char* name;
        Colour colour;
    } series[kMaxKeyEntries] = {
        {s.in_series, "in", s.in_area},
        {s.out_series, "out", s.out_line},
        {r.peaks && s.in_series, "in peak", s.in_peak},
        {r.peaks && s.out_series, "out peak", s.out_peak},
        {s.percentage, "percent", s.percent_line},
    };
    const int right = width - kTextLineInset;
    KeyLayout k;
    int x = kKeyLeft;
    int line = 0;
    for (const auto& e : series) {
        if (!e.drawn) continue;
        const int end = x + entry_width(e.name);
        if (end > right && x > kKeyLeft) {
            ++line;
            x = kKeyLeft;
        }
        k.entries[k.count++] = KeyEntry{e.name, e.colour, x, line};
        x += entry_width(e.name) + kKeyEntryGap;
    }
    k.lines = line + 1;
    return k;
}

}  // namespace korvel::graph
