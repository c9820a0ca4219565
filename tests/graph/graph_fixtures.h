// What the graph tests share: the 400 x 100 day graph they start from (drawn
// in GraphStyle's defaults, as a run's first graph of bits 1 when nothing was
// set), columns of equal or varied heights, and a graph rendered into a scratch
// directory, checked against libgd's own drawing and encoding of it and
// decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "drawn_graph.h"
#include "gd_reference.h"
#include "graph/graph_request.h"
#include "graph/graph_style.h"
#include "graph/graph_values.h"
#include "graph/render.h"
#include "korvel_run.h"
#include "png_image.h"
#include "store/output_file.h"
#include "target_here.h"

namespace korvel::graph {

// 400 columns of 300 seconds, a data area 100 high, bits, 4 ticks, peaks.
inline GraphRequest day_request() {
    GraphRequest a;
    a.columns = 400;
    a.data_height = 100;
    a.seconds_per_column = 300;
    a.bits = 1;
    a.tick_intervals = 4;
    a.peaks = true;
    return a;
}

// The day request with another data area: columns by height, and the pixels
// each column and each height unit take.
inline GraphRequest sized_request(int32_t columns, int32_t data_height, double xscale,
                                  double yscale) {
    GraphRequest a = day_request();
    a.columns = columns;
    a.data_height = data_height;
    a.xscale = xscale;
    a.yscale = yscale;
    return a;
}

// Every column the same heights; the limits at the top value so no red
// maximum lines.
inline GraphValues flat(int columns, int64_t in, int64_t in_peak, int64_t out, int64_t out_peak,
                        int64_t percent) {
    GraphValues g;
    g.columns.assign(static_cast<std::size_t>(columns),
                     Column{0, in, out, in_peak, out_peak, percent});
    g.labels.assign(static_cast<std::size_t>(columns), "");
    g.top_value = 1000;
    g.tick_value = 250;
    g.in_limit = 1000;
    g.out_limit = 1000;
    return g;
}

// Varied columns: heights below the baseline, past the top and at the
// coordinate limit, marks and labels, and red lines inside the data area.
inline GraphValues varied_columns(int columns) {
    GraphValues g = flat(columns, 0, 0, 0, 0, 0);
    for (int x = 0; x < columns; ++x) {
        Column& c = g.columns[static_cast<std::size_t>(x)];
        c.in = (x * 37) % 90 - 5;
        c.in_peak = c.in + (x * 13) % 40;
        c.out = (x * 53) % 110;
        c.out_peak = c.out + (x % 7) * 9;
        c.percent = (x * 29) % 130;
        c.mark = x % 12 == 0 ? kMarkMinor : x % 48 == 24 ? kMarkMinor | kMarkMajor : 0;
        if (x % 24 == 0) g.labels[static_cast<std::size_t>(x)] = std::to_string(x / 12);
    }
    if (columns > 3) g.columns[3].out = int64_t{1} << 40;
    if (columns > 5) g.columns[5].in_peak = -(int64_t{1} << 40);
    g.in_limit = 500;
    g.out_limit = 0;
    g.unit_prefix = "M";
    return g;
}

// Renders the graph, puts the bytes in place as the driver does and returns
// the file's name. Every graph drawn here is drawn by libgd too, from the
// same drawing operations, and encoded by libgd's encoder: the tool's file
// must show exactly what libgd's does.
inline std::string draw_png(const testing::TempDir& dir, const GraphRequest& request,
                            const GraphValues& g, const GraphStyle& s) {
    GraphRequest a = request;
    a.file = dir.file("g.png");
    const RenderOutcome out = render_graph(a, g, s);
    EXPECT_EQ(out.status, RenderOutcome::kRendered);
    const std::optional<base::SystemFailure> failed = store::write_output_file(
        testing::target_here("graph"), a.file, out.image, testing::umask_of_process());
    EXPECT_FALSE(failed.has_value()) << "errno " << failed->error;
    const DrawnGraph drawn = draw_graph(a, g, s);
    if (drawn.status == RenderOutcome::kRendered) {
        SCOPED_TRACE("the tool's PNG against libgd's picture and encoder");
        GdImage libgd = draw_with_libgd(drawn.drawing);
        if (s.scale != 1 && libgd.im != nullptr) libgd = scaled_copy(libgd.im, s.scale);
        EXPECT_NE(libgd.im, nullptr);
        if (libgd.im != nullptr) testing::expect_png_as_libgd_writes(libgd.im, out.image, dir.path);
    }
    return a.file;
}

// One graph drawn in its own scratch directory and decoded.
struct Drawn {
    Drawn(const GraphRequest& request, const GraphValues& g, const GraphStyle& s)
        : png(draw_png(dir, request, g, s)) {}
    testing::TempDir dir;
    testing::PngImage png;
};

}  // namespace korvel::graph
