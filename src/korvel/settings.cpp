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

bool apply_option(Settings& s, char letter) {
    auto set = [&s](int bit) { s.options = static_cast<int16_t>(s.options | bit); };
    auto clear = [&s](int bit) { s.options = static_cast<int16_t>(s.options & ~bit); };
    switch (letter) {
        case '0': set(kOptZeroCounts); return true;
        case 'z': set(kOptZeroOnReject); return true;
        case 'Z': clear(kOptZeroOnReject); return true;
        case 't': set(kOptTransparent); return true;
        case 'T': clear(kOptTransparent); return true;
        case 'b': set(kOptNoBorder); return true;
        case 'B': clear(kOptNoBorder); return true;
        case 'a': set(kOptNoArrow); return true;
        case 'A': clear(kOptNoArrow); return true;
        case 'i': set(kOptNoIn); return true;
        case 'I': clear(kOptNoIn); return true;
        case 'o': set(kOptNoOut); return true;
        case 'O': clear(kOptNoOut); return true;
        default: return false;
    }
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
    g.count_zero_columns = (s.options & kOptZeroCounts) != 0;
    g.percentage = (s.options & kOptPercent) != 0;
    g.transparent = (s.options & kOptTransparent) != 0;
    g.border = (s.options & kOptNoBorder) == 0;
    g.arrow = (s.options & kOptNoArrow) == 0;
    g.in_series = (s.options & kOptNoIn) == 0;
    g.out_series = (s.options & kOptNoOut) == 0;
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
