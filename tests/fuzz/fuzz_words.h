// The words of a fuzzed run made safe to carry out: every file a word
// names kept inside the scratch directory, and the sizes of graphs the tool
// would draw capped, so an input explores the command language and the
// tool's refusals rather than huge images. The command-line target and its
// batch twin share them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/canvas.h"
#include "graph/graph_request.h"
#include "korvel/commands.h"
#include "korvel/driver.h"
#include "korvel/legend.h"
#include "korvel/numbers.h"

namespace korvel::fuzz {

inline constexpr int32_t kMaxColumns = 1000;  // maxx, maxy of a graph the tool would draw
inline constexpr double kMaxScale = 4;        // xscale, yscale of such a graph
// ytics: past the tool's own bound, so that it is crossed; one loop of
// drawing per tick up to that bound.
inline constexpr int32_t kMaxTicks = 2 * korvel::graph::kMaxTickIntervals;


// Keeps every file a word could name inside the scratch directory, away
// from the target's own files.
inline void confine(std::string& w) {
    for (char& c : w) {
        if (c == '/') c = '_';
    }
    if (w.rfind("target.", 0) == 0) w.insert(0, "x");
}

inline void cap_int(std::string& w, int32_t limit) {
    const int32_t v = korvel::read_int(w);
    if (v > limit || v < -limit) w = std::to_string(v > 0 ? limit : -limit);
}

inline void cap_real(std::string& w, double limit) {
    const double v = korvel::read_real(w);
    if (std::isfinite(v) && std::fabs(v) > limit) w = v > 0 ? "4" : "-4";
}

// Whether the graph command at w[i] is past the drawing limits whatever the
// options are, read as the driver reads its words.
inline bool refused_as_too_large(const std::vector<std::string>& w, std::size_t i) {
    korvel::graph::GraphRequest a;
    a.columns = korvel::read_int(w[i + 4]);
    a.data_height = korvel::read_int(w[i + 5]);
    a.xscale = korvel::read_real(w[i + 6]);
    a.yscale = korvel::read_real(w[i + 7]);
    korvel::graph::GraphStyle plain, percentage;
    percentage.percentage = true;
    return !korvel::graph::within_drawing_limits(a, plain) &&
           !korvel::graph::within_drawing_limits(a, percentage);
}

// Walks the words as the command loop does and caps the graph sizes.
inline void cap_graph_words(std::vector<std::string>& w) {
    std::size_t i = w.size() > 3 && korvel::read_long(w[3]) > korvel::kSampleTimeThreshold ? 4 : 3;
    while (i < w.size()) {
        const char c = w[i].empty() ? '\0' : w[i][0];
        const korvel::Command* command = korvel::find_command(c);
        if (command == nullptr) return;
        std::size_t used = command->words;
        if (used == korvel::kReadsItsOwnWords) {
            const korvel::LegendOutcome legend = korvel::read_legend(w, i + 1);
            if (legend.error != korvel::LegendOutcome::kNone) return;
            used = 1 + legend.words_read;
        }
        if (i + used > w.size()) return;
        if (c == 'i' || c == 'p') {
            // A graph the tool refuses as too large costs nothing, so its
            // words stay and the refusal is explored; one it would draw is
            // kept small enough for the time limit of an input.
            if (!refused_as_too_large(w, i)) {
                cap_int(w[i + 4], kMaxColumns);
                cap_int(w[i + 5], kMaxColumns);
                cap_real(w[i + 6], kMaxScale);
                cap_real(w[i + 7], kMaxScale);
            }
            cap_int(w[i + 11], kMaxTicks);
        }
        // A factor of 3 or 4 multiplies a capped graph's pixels by up to 16;
        // the writer's own fuzz target covers those factors.
        if (c == 'S' && (w[i + 1] == "3" || w[i + 1] == "4")) w[i + 1] = "2";
        i += used;
    }
}

}  // namespace korvel::fuzz
