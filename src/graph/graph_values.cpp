// Everything a graph shows, computed before anything is drawn: one averaged
// value pair per column, the summary lines the caller reads, the vertical
// scale, and per column the pixel heights, grid mark and time label.
#include "graph/graph_values.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "graph/labels.h"
#include "graph/scale.h"
#include "korvel/fatal.h"
#include "log/average_interval.h"
#include "log/saturate.h"

namespace korvel {

namespace {

// Column lengths above which a graph is a week, month or year graph, and the
// multiple its newest column ends on.
struct GridRule {
    int32_t longer_than;
    int type;
    int64_t base;
};
constexpr GridRule kGridRules[] = {
    {7200, kTypeYear, 86400},
    {1800, kTypeMonth, 7200},
    {300, kTypeWeek, 1800},
};
constexpr GridRule kDayGrid = {0, kTypeDay, 300};

GridRule grid_of(int32_t step) {
    for (const GridRule& r : kGridRules) {
        if (step > r.longer_than) return r;
    }
    return kDayGrid;
}

int64_t magnitude(int64_t v) { return v == kInt64Min ? kInt64Max : std::llabs(v); }

// One column's averages and peaks, already multiplied by muli.
struct Column {
    double inr = 0;
    double outr = 0;
    int64_t inmax = 0;
    int64_t outmax = 0;
};

Column average_column(const Log& log, Walk& w, int32_t step, double muli) {
    average_interval(log, w, step);
    Column c;
    c.inr = w.inr * muli;
    c.outr = w.outr * muli;
    c.inmax = saturate<int64_t>(static_cast<double>(w.inmax) * muli);
    c.outmax = saturate<int64_t>(static_cast<double>(w.outmax) * muli);
    w.now = sub_sat(w.now, step);
    return c;
}

// What the first pass gathers for the summary lines and the scale.
struct Summary {
    int64_t valsamp = 0;
    double avin = 0, avout = 0, avmxin = 0, avmxout = 0;
    int64_t maxin = 0, maxout = 0, maxs = 0;
    double latestin = 0, latestout = 0, latestpercent = 0;
    double avpercent = 0;
    int64_t maxpercent = 0;
};

// A mean beats the stored maximum unless it is smaller; NaN beats it too and
// is stored as 0.
void take_mean_max(int64_t& stored, double v) {
    if (!(v < static_cast<double>(stored))) stored = saturate<int64_t>(v);
}

void add_column(Summary& s, const Column& c, bool first, int peak, int16_t options) {
    const bool percent = (options & kOptPercent) != 0;
    if (c.inmax > 0 || c.outmax > 0 || c.inr > 0 || c.outr > 0 || (options & kOptZeroCounts)) {
        ++s.valsamp;
    }
    if (first) {
        s.latestin = c.inr;
        s.latestout = c.outr;
        if (c.outr != 0) s.latestpercent = c.inr * 100 / c.outr;
    }
    s.avin += c.inr;
    s.avout += c.outr;
    s.avmxin += static_cast<double>(c.inmax);
    s.avmxout += static_cast<double>(c.outmax);
    if (peak != 0) {
        s.maxin = std::max(s.maxin, c.inmax);
        s.maxout = std::max(s.maxout, c.outmax);
        s.maxs = std::max({s.maxs, c.inmax, c.outmax});
    } else {
        take_mean_max(s.maxin, c.inr);
        take_mean_max(s.maxout, c.outr);
        take_mean_max(s.maxs, c.inr);
        take_mean_max(s.maxs, c.outr);
    }
    if (percent && c.outr != 0) {
        const double p = c.inr * 100 / c.outr;
        if (p > static_cast<double>(s.maxpercent)) s.maxpercent = saturate<int64_t>(p);
    }
}

Summary first_pass(const ImageArgs& a, const Log& log, const Settings& st, std::size_t cols,
                   int64_t onow, double muli) {
    Summary s;
    Walk w;
    w.now = onow;
    w.n = 0;
    for (std::size_t x = 0; x < cols; ++x) {
        add_column(s, average_column(log, w, a.step, muli), x == 0, a.peak, st.options);
    }
    if ((st.options & kOptPercent) && s.avout != 0 && s.valsamp != 0) {
        s.avpercent = s.avin * 100 / s.avout;
    }
    if (s.valsamp != 0) {
        const double v = static_cast<double>(s.valsamp);
        s.avin /= v;
        s.avout /= v;
        s.avmxin /= v;
        s.avmxout /= v;
    }
    return s;
}

void print_line(std::FILE* out, double v) {
    std::fprintf(out, "%lld\n", static_cast<long long>(saturate<int64_t>(v + 0.5)));
}

// Eight lines, eleven with the percentage; maxima are divided in integers
// (truncated), the rest rounded. m is 1 + 7 x bits: never 0 nor -1.
void print_summary(std::FILE* out, const Summary& s, double muli, int16_t options) {
    const int64_t m = saturate<int64_t>(muli);
    const double dm = static_cast<double>(m);
    const bool percent = (options & kOptPercent) != 0;
    print_line(out, static_cast<double>(s.maxin / m));
    print_line(out, static_cast<double>(s.maxout / m));
    if (percent) print_line(out, static_cast<double>(s.maxpercent));
    print_line(out, s.avin / dm);
    print_line(out, s.avout / dm);
    if (percent) print_line(out, s.avpercent);
    print_line(out, s.latestin / dm);
    print_line(out, s.latestout / dm);
    if (percent) print_line(out, s.latestpercent);
    print_line(out, s.avmxin / dm);
    print_line(out, s.avmxout / dm);
}

// Pixel height of a data value: 0 baseline, maxy top edge, clipped above.
int64_t height(double v, double nmax, int32_t maxy) {
    const int32_t h = saturate<int32_t>(v / nmax * maxy);
    return h >= maxy ? maxy : h;
}

// A drop of the peak towards older columns is halved step by step; a rise
// is taken at once.
int64_t smooth_peak(int64_t y, const std::vector<HISTORY>& lhist, std::size_t x,
                    int64_t HISTORY::*field) {
    if (x == 0) return y;
    const int64_t newer = lhist[x - 1].*field;
    return y < newer ? (y + newer) / 2 : y;
}

int64_t percent_height(const Column& c, int32_t maxy) {
    double p = c.outr != 0 ? c.inr / c.outr : 0;
    if (p > 1) p = 1;
    return saturate<int64_t>(maxy * p);
}

// Grid mark and label from the local time of the row at the cursor; a time
// the system cannot break down gives neither.
ColumnMark mark_at(const Log& log, int n, int type, char weekformat) {
    const time_t t = static_cast<time_t>(log.history[static_cast<std::size_t>(n)].time);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return ColumnMark{};
    return column_mark(tm, type, weekformat);
}

void second_pass(const ImageArgs& a, const Log& log, const Settings& st, int type, int64_t onow,
                 double muli, GraphValues& g) {
    tzset();
    Walk w;
    w.now = onow;
    w.n = 0;
    for (std::size_t x = 0; x < g.lhist.size(); ++x) {
        ColumnMark m = mark_at(log, w.n, type, st.weekformat);
        const Column c = average_column(log, w, a.step, muli);
        HISTORY& h = g.lhist[x];
        h.time = m.mark;
        g.graph_label[x] = std::move(m.label);
        h.in = height(c.inr, g.nmax, a.maxy);
        h.out = height(c.outr, g.nmax, a.maxy);
        h.inmax = smooth_peak(height(static_cast<double>(c.inmax), g.nmax, a.maxy), g.lhist, x,
                              &HISTORY::inmax);
        h.outmax = smooth_peak(height(static_cast<double>(c.outmax), g.nmax, a.maxy), g.lhist, x,
                               &HISTORY::outmax);
        h.percent = (st.options & kOptPercent) ? percent_height(c, a.maxy) : 0;
    }
}

void allocate_columns(GraphValues& g, int32_t maxx) {
    const std::size_t cols = maxx > 0 ? static_cast<std::size_t>(maxx) : 0;
    try {
        g.graph_label.resize(cols);
        g.lhist.resize(cols);
    } catch (const std::exception&) {  // bad_alloc, or length_error past max_size()
        std::fputs("Korvel ERROR: Out of memory in graph creation\n", stderr);
        fail(1);
    }
}

}  // namespace

GraphValues graph_values(const ImageArgs& args, const Log& log, Settings& settings, int64_t NOW,
                         std::FILE* out) {
    GraphValues g;
    allocate_columns(g, args.maxx);

    const double muli = 1 + 7 * static_cast<double>(args.bits);
    const int64_t maxvi = saturate<int64_t>(static_cast<double>(args.maxvi) * muli);
    const int64_t maxvo = saturate<int64_t>(static_cast<double>(args.maxvo) * muli);
    g.origmaxvi = magnitude(maxvi);
    g.origmaxvo = magnitude(maxvo);
    const int64_t maxv = std::max(maxvi, maxvo);

    const GridRule grid = grid_of(args.step);
    const int64_t onow = NOW / grid.base * grid.base;

    const Summary s = first_pass(args, log, settings, g.lhist.size(), onow, muli);
    print_summary(out, s, muli, settings.options);

    const Scale sc =
        vertical_scale(maxv, s.maxs, args.ytics, args.yticsf, settings.kilo, settings.kMG);
    settings.kMGnumber = sc.kMGnumber;
    if (settings.kMG) settings.kMGcopy = sc.kMGcopy;
    g.nmax = sc.nmax;
    g.sca_max_q = sc.sca_max_q;
    g.short_si_out = sc.short_si_out;

    second_pass(args, log, settings, grid.type, onow, muli, g);
    return g;
}

}  // namespace korvel
