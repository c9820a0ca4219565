// Defaults of the run settings, the two small grammars that change them
// word by word (option letters and colour words), and the graph style they
// make.
#include "korvel/settings.h"

#include <cstdio>

namespace korvel {

void init_colour(Colour& colmap, int c0, int c1, int c2) {
    colmap[0] = c0;
    colmap[1] = c1;
    colmap[2] = c2;
}

void install_default_colours(Settings& s) {
    init_colour(s.col_in, 0, 235, 12);
    init_colour(s.col_out, 0, 94, 255);
    init_colour(s.col_inm, 0, 166, 33);
    init_colour(s.col_outm, 255, 0, 255);
    init_colour(s.col_outp, 239, 159, 79);
}

namespace {

constexpr OptionLetters kOptionLetters[] = {
    {'0', '\0', &Settings::count_zero_columns, true,
     "columns of zeros count in a graph's averages"},
    {'z', 'Z', &Settings::zero_on_reject, true, "a rejected rate is stored as 0; as the last rate"},
    {'t', 'T', &Settings::transparent, true, "a transparent background; an opaque one"},
    {'b', 'B', &Settings::border, false, "no border; a border"},
    {'a', 'A', &Settings::arrow, false, "no arrow; an arrow"},
    {'i', 'I', &Settings::in_series, false, "no in series; the in series"},
    {'o', 'O', &Settings::out_series, false, "no out series; the out series"},
};

}  // namespace

std::span<const OptionLetters> option_letters() { return kOptionLetters; }

bool apply_option(Settings& s, char letter) {
    if (letter == '\0') return false;  // a lone "-"; '\0' also marks "no undo letter"
    for (const OptionLetters& o : kOptionLetters) {
        if (letter == o.letter) {
            s.*o.flag = o.value;
            return true;
        }
        if (letter == o.undo) {
            s.*o.flag = !o.value;
            return true;
        }
    }
    return false;
}

void scan_colour(Colour& colour, const std::string& word) {
    // sscanf itself, so the scan matches "#%2x%2x%2x" in every corner
    // (blanks before a component, a sign, a partial match): the components
    // read before the first mismatch are stored, the rest keep their values.
    unsigned int c[3] = {static_cast<unsigned int>(colour[0]), static_cast<unsigned int>(colour[1]),
                         static_cast<unsigned int>(colour[2])};
    std::sscanf(word.c_str(), "#%2x%2x%2x", &c[0], &c[1], &c[2]);
    for (int i = 0; i < 3; ++i) colour[static_cast<size_t>(i)] = static_cast<int>(c[i]);
}

graph::GraphStyle graph_style(const Settings& s) {
    graph::GraphStyle g;
    g.in_area = s.col_in;
    g.out_line = s.col_out;
    g.in_peak = s.col_inm;
    g.out_peak = s.col_outm;
    g.percent_line = s.col_outp;
    g.count_zero_columns = s.count_zero_columns;
    g.percentage = s.percentage;
    g.transparent = s.transparent;
    g.border = s.border;
    g.arrow = s.arrow;
    g.in_series = s.in_series;
    g.out_series = s.out_series;
    if (s.legends) {
        g.long_legend = s.legends->long_text;
        g.short_legend = s.legends->short_text;
    }
    g.prefixes = s.prefixes;
    g.prefix_factor = s.kilo;
    g.week_letter = s.week_letter;
    return g;
}

}  // namespace korvel
