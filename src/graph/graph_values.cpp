// Two passes over the history, one averaging per column each: the first
// gathers maxima, averages and the newest values for the summary lines and
// the scale, the second turns each column into heights, a mark and a label.
// Every rate is multiplied by the value scale (8 for bits) as it is taken.
#include "graph/graph_values.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "base/saturate.h"
#include "graph/canvas.h"
#include "graph/scale.h"

namespace korvel::graph {

using base::saturate;

namespace {

// Column lengths above which a graph is a week, month or year graph, and the
// multiple its newest column ends on.
struct GridRule {
    int32_t longer_than;
    GraphType type;
    int64_t base;
};
constexpr GridRule kGridRules[] = {
    {7200, GraphType::kYear, 86400},
    {1800, GraphType::kMonth, 7200},
    {300, GraphType::kWeek, 1800},
};
constexpr GridRule kDayGrid = {0, GraphType::kDay, 300};

GridRule grid_of(int32_t step) {
    for (const GridRule& r : kGridRules) {
        if (step > r.longer_than) return r;
    }
    return kDayGrid;
}

int64_t magnitude(int64_t v) { return v == base::kInt64Min ? base::kInt64Max : std::llabs(v); }

// What both passes over the history share: one averaging per column from
// the newest column's end back, with every rate multiplied by the value
// scale (1 for bytes, 8 for bits) as it is taken.
struct Passes {
    const GraphRequest& request;
    const log::Log& log;
    const GraphStyle& style;
    int64_t newest_column_end;
    double value_scale;
    log::AveragingNotes& notes;  // both passes' diagnostics, in order
};

// One column's averages and peaks, already multiplied by the value scale.
struct ColumnRates {
    double in = 0;
    double out = 0;
    int64_t in_peak = 0;
    int64_t out_peak = 0;
};

ColumnRates average_column(const Passes& p, log::IntervalWalk& walk) {
    const int32_t step = p.request.seconds_per_column;
    const log::Coverage coverage = log::average_interval(p.log, walk, step);
    log::record(p.notes, coverage, walk.covered_seconds);
    ColumnRates c;
    c.in = walk.in_mean * p.value_scale;
    c.out = walk.out_mean * p.value_scale;
    c.in_peak = saturate<int64_t>(static_cast<double>(walk.in_peak) * p.value_scale);
    c.out_peak = saturate<int64_t>(static_cast<double>(walk.out_peak) * p.value_scale);
    walk.end = base::sub_sat(walk.end, step);
    return c;
}

// What the first pass gathers for the summary lines and the scale.
struct Summary {
    int64_t valid_columns = 0;
    double average_in = 0, average_out = 0, average_in_peak = 0, average_out_peak = 0;
    int64_t maximum_in = 0, maximum_out = 0, data_maximum = 0;
    double current_in = 0, current_out = 0, current_percent = 0;
    double average_percent = 0;
    int64_t maximum_percent = 0;
};

// A mean beats the stored maximum unless it is smaller; NaN beats it too and
// is stored as 0.
void take_mean_maximum(int64_t& stored, double v) {
    if (!(v < static_cast<double>(stored))) stored = saturate<int64_t>(v);
}

void add_column(Summary& s, const ColumnRates& c, bool newest, bool peaks,
                const GraphStyle& style) {
    if (c.in_peak > 0 || c.out_peak > 0 || c.in > 0 || c.out > 0 || style.count_zero_columns) {
        ++s.valid_columns;
    }
    if (newest) {
        s.current_in = c.in;
        s.current_out = c.out;
        if (c.out != 0) s.current_percent = c.in * 100 / c.out;
    }
    s.average_in += c.in;
    s.average_out += c.out;
    s.average_in_peak += static_cast<double>(c.in_peak);
    s.average_out_peak += static_cast<double>(c.out_peak);
    if (peaks) {
        s.maximum_in = std::max(s.maximum_in, c.in_peak);
        s.maximum_out = std::max(s.maximum_out, c.out_peak);
        s.data_maximum = std::max({s.data_maximum, c.in_peak, c.out_peak});
    } else {
        take_mean_maximum(s.maximum_in, c.in);
        take_mean_maximum(s.maximum_out, c.out);
        take_mean_maximum(s.data_maximum, c.in);
        take_mean_maximum(s.data_maximum, c.out);
    }
    if (style.percentage && c.out != 0) {
        const double p = c.in * 100 / c.out;
        if (p > static_cast<double>(s.maximum_percent)) s.maximum_percent = saturate<int64_t>(p);
    }
}

Summary first_pass(const Passes& p, std::size_t columns) {
    Summary s;
    log::IntervalWalk walk;
    walk.end = p.newest_column_end;
    for (std::size_t x = 0; x < columns; ++x) {
        add_column(s, average_column(p, walk), x == 0, p.request.peaks, p.style);
    }
    if (p.style.percentage && s.average_out != 0 && s.valid_columns != 0) {
        s.average_percent = s.average_in * 100 / s.average_out;
    }
    if (s.valid_columns != 0) {
        const double v = static_cast<double>(s.valid_columns);
        s.average_in /= v;
        s.average_out /= v;
        s.average_in_peak /= v;
        s.average_out_peak /= v;
    }
    return s;
}

int64_t rounded(double v) { return saturate<int64_t>(v + 0.5); }

// Eight values, eleven with the percentage; maxima are divided in integers
// (truncated), the rest rounded. m is the value scale, 1 + 7 x bits: never
// 0 nor -1, whatever bits is.
std::vector<int64_t> summary_values(const Summary& s, double value_scale, bool percentage) {
    const int64_t m = saturate<int64_t>(value_scale);
    const double dm = static_cast<double>(m);
    std::vector<int64_t> v;
    v.push_back(rounded(static_cast<double>(s.maximum_in / m)));
    v.push_back(rounded(static_cast<double>(s.maximum_out / m)));
    if (percentage) v.push_back(rounded(static_cast<double>(s.maximum_percent)));
    v.push_back(rounded(s.average_in / dm));
    v.push_back(rounded(s.average_out / dm));
    if (percentage) v.push_back(rounded(s.average_percent));
    v.push_back(rounded(s.current_in / dm));
    v.push_back(rounded(s.current_out / dm));
    if (percentage) v.push_back(rounded(s.current_percent));
    v.push_back(rounded(s.average_in_peak / dm));
    v.push_back(rounded(s.average_out_peak / dm));
    return v;
}

// Pixel height of a data value: 0 baseline, maxy top edge, clipped above.
int64_t height(double v, double top_value, int32_t maxy) {
    const int32_t h = saturate<int32_t>(v / top_value * maxy);
    return h >= maxy ? maxy : h;
}

// A drop of the peak towards older columns is halved step by step; a rise
// is taken at once.
int64_t smooth_peak(int64_t y, const std::vector<Column>& columns, std::size_t x,
                    int64_t Column::*field) {
    if (x == 0) return y;
    const int64_t newer = columns[x - 1].*field;
    return y < newer ? (y + newer) / 2 : y;
}

int64_t percent_height(const ColumnRates& c, int32_t maxy) {
    double p = c.out != 0 ? c.in / c.out : 0;
    if (p > 1) p = 1;
    return saturate<int64_t>(maxy * p);
}

// Grid mark and label from the local time of the row at the cursor; a time
// the system cannot break down gives neither.
ColumnMark mark_at(const log::Log& log, int cursor, GraphType type, char week_letter) {
    const time_t t = static_cast<time_t>(log.row(static_cast<std::size_t>(cursor)).time);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return ColumnMark{};
    return column_mark(tm, type, week_letter);
}

void second_pass(const Passes& p, GraphType type, GraphValues& g) {
    const GraphRequest& r = p.request;
    tzset();
    log::IntervalWalk walk;
    walk.end = p.newest_column_end;
    for (std::size_t x = 0; x < g.columns.size(); ++x) {
        ColumnMark m = mark_at(p.log, walk.cursor, type, p.style.week_letter);
        const ColumnRates c = average_column(p, walk);
        Column& col = g.columns[x];
        col.mark = m.mark;
        g.labels[x] = std::move(m.label);
        col.in = height(c.in, g.top_value, r.data_height);
        col.out = height(c.out, g.top_value, r.data_height);
        col.in_peak = smooth_peak(height(static_cast<double>(c.in_peak), g.top_value, r.data_height),
                                  g.columns, x, &Column::in_peak);
        col.out_peak = smooth_peak(height(static_cast<double>(c.out_peak), g.top_value, r.data_height),
                                   g.columns, x, &Column::out_peak);
        col.percent = p.style.percentage ? percent_height(c, r.data_height) : 0;
    }
}

bool allocate_columns(GraphValues& g, int32_t maxx) {
    const std::size_t columns = maxx > 0 ? static_cast<std::size_t>(maxx) : 0;
    try {
        g.labels.resize(columns);
        g.columns.resize(columns);
    } catch (const std::exception&) {  // bad_alloc, or length_error past max_size()
        return false;
    }
    return true;
}

}  // namespace

GraphComputation compute_graph(const GraphRequest& requested, const log::Log& log,
                               const GraphStyle& style, int64_t sample_time) {
    GraphComputation out;
    GraphRequest r = requested;
    r.tick_intervals = tick_intervals(requested);
    const GridRule grid = grid_of(r.seconds_per_column);
    out.type = grid.type;
    const int64_t newest_column_end = sample_time / grid.base * grid.base;

    // The key's texts first: how many lines the key takes is part of the
    // canvas the limits are checked on.
    GraphValues& g = out.values;
    g.key = key_figures(r, log, style, newest_column_end, sample_time);
    if (!within_drawing_limits(r, style, g.key)) {
        out.status = GraphComputation::kTooLarge;
        return out;
    }
    if (!allocate_columns(g, r.columns)) {
        out.status = GraphComputation::kNoColumnMemory;
        return out;
    }

    const double value_scale = 1 + 7 * static_cast<double>(r.bits);
    const int64_t maxvi = saturate<int64_t>(static_cast<double>(r.maxvi) * value_scale);
    const int64_t maxvo = saturate<int64_t>(static_cast<double>(r.maxvo) * value_scale);
    g.in_limit = magnitude(maxvi);
    g.out_limit = magnitude(maxvo);

    const Passes passes{r, log, style, newest_column_end, value_scale, out.notes};
    const Summary s = first_pass(passes, g.columns.size());
    out.summary = summary_values(s, value_scale, style.percentage);

    // The scale reaches the 95th's line as it reaches the data: the sum of in
    // and out, or a five-minute rate over columns of longer averages, may lie
    // above every column.
    int64_t scaled_maximum = s.data_maximum;
    if (g.key.percentile) {
        g.percentile_level = static_cast<double>(*g.key.percentile) * value_scale;
        scaled_maximum = std::max(scaled_maximum, saturate<int64_t>(std::ceil(*g.percentile_level)));
    }
    const Scale sc = vertical_scale(std::max(maxvi, maxvo), scaled_maximum, r.tick_intervals, r.tick_factor,
                                    style.prefix_factor, style.prefixes);
    g.top_value = sc.top_value;
    g.tick_value = sc.tick_value;
    g.unit_prefix = sc.unit_prefix;

    try {
        second_pass(passes, grid.type, g);
    } catch (const std::bad_alloc&) {
        out.status = GraphComputation::kNoLabelMemory;
    }
    return out;
}

}  // namespace korvel::graph
