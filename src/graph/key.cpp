// An entry that does not fit after the others in a line starts the next
// line. A text alone (the totals, the stamp) wider than a whole line is
// broken at its blanks into pieces that fit, each an entry of its own; only
// a series' name, the 95th's text, or a piece without a blank wider than a
// whole line (a canvas a few dozen pixels wide) is cut, when it is drawn.
#include "key.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "graph/canvas.h"
#include "small_font.h"

namespace korvel::graph {

namespace {

constexpr int kKeyLeft = 81;      // the data area's left edge, whatever the scales
constexpr int kKeyEntryGap = 12;  // two characters between entries

// Held at the coordinate limit: a text of a user's long prefix could pass int.
int entry_width(const KeyEntry& e) {
    const int64_t text = std::min<int64_t>(
        int64_t{kFontWidth} * static_cast<int64_t>(e.text.size()), kCoordLimit);
    return static_cast<int>(e.square ? kKeySquare + kKeyGap + text : text);
}

// `text` in pieces of at most `room` pixels, each ended before a blank; a
// piece that no blank shortens enough stays whole.
std::vector<std::string_view> pieces_within(std::string_view text, int room) {
    const std::size_t chars = static_cast<std::size_t>(std::max(room / kFontWidth, 1));
    std::vector<std::string_view> pieces;
    while (text.size() > chars) {
        const std::size_t blank = text.rfind(' ', chars);
        if (blank == std::string_view::npos || blank == 0) break;
        pieces.push_back(text.substr(0, blank));
        text.remove_prefix(blank + 1);
    }
    pieces.push_back(text);
    return pieces;
}

}  // namespace

bool has_key(const GraphStyle& s) { return s.key || s.percentile || s.totals || s.stamp; }

KeyLayout key_layout(const GraphRequest& r, const GraphStyle& s, const KeyFigures& figures,
                     int width) {
    const struct {
        bool shown;
        std::string_view text;
        bool square;
        Colour colour;
    } wanted[] = {
        {s.key && s.in_series, "in", true, s.in_area},
        {s.key && s.out_series, "out", true, s.out_line},
        {s.key && r.peaks && s.in_series, "in peak", true, s.in_peak},
        {s.key && r.peaks && s.out_series, "out peak", true, s.out_peak},
        {s.key && s.percentage, "percent", true, s.percent_line},
        {s.percentile.has_value(), figures.percentile_text, true, kPercentileColour},
        {s.totals, figures.totals_text, false, {}},
        {s.stamp, figures.stamp_text, false, {}},
    };
    const int right = width - kTextLineInset;
    KeyLayout k;
    int x = kKeyLeft;
    int line = 0;
    const auto place = [&](KeyEntry e) {
        if (x + entry_width(e) > right && x > kKeyLeft) {
            x = kKeyLeft;
            ++line;
        }
        e.x = x;
        e.line = line;
        x += entry_width(e) + kKeyEntryGap;
        k.entries.push_back(std::move(e));
    };
    for (const auto& w : wanted) {
        if (!w.shown) continue;
        if (w.square) {
            place(KeyEntry{std::string(w.text), true, w.colour, 0, 0});
            continue;
        }
        for (const std::string_view piece : pieces_within(w.text, right - kKeyLeft)) {
            place(KeyEntry{std::string(piece), false, {}, 0, 0});
        }
    }
    k.lines = line + 1;
    return k;
}

}  // namespace korvel::graph
