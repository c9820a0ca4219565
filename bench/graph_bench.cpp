// The graph side of one run: both passes over the history for a 400-column
// graph of each standard step, drawing plus encoding of a day graph as PNG
// and as SVG, the drawing alone by the tool's raster and by libgd, and the
// encoding alone, by the tool's writer and by libgd's encoder.
#include <benchmark/benchmark.h>
#include <gd.h>

#include <cstdio>
#include <string>

#include "bench_fixture.h"
#include "drawn_graph.h"
#include "gd_reference.h"
#include "graph/graph_values.h"
#include "graph/render.h"
#include "korvel/settings.h"
#include "png_writer.h"
#include "store/output_file.h"

namespace korvel::bench {

namespace {

// The standard graph command "p FILE 12500000 12500000 400 100 1 1 0 STEP 1 4 1".
graph::GraphRequest graph_request(int32_t step) {
    graph::GraphRequest r;
    r.file = scratch_dir() + "/graph.png";
    r.maxvi = 12500000;
    r.maxvo = 12500000;
    r.columns = 400;
    r.data_height = 100;
    r.seconds_per_column = step;
    r.bits = 1;
    r.peaks = true;
    return r;
}

// The style a run's first graph gets from the default settings.
graph::GraphStyle default_style() {
    Settings s;
    s.style.legends = graph::default_legends(1);
    return s.style;
}

void BM_GraphValues(benchmark::State& state) {
    const log::Log log = load_full_log();
    const graph::GraphRequest request = graph_request(static_cast<int32_t>(state.range(0)));
    const graph::GraphStyle style = default_style();
    for (auto _ : state) {
        graph::GraphComputation g = graph::compute_graph(request, log, style, kNow);
        benchmark::DoNotOptimize(g.values.columns.data());
    }
}
BENCHMARK(BM_GraphValues)->ArgName("step")->Arg(300)->Arg(1800)->Arg(7200)->Arg(86400);

// Drawing, encoding and putting the image in place, as a graph command does.
void draw_day_graph(benchmark::State& state, graph::ImageFormat format, const char* file) {
    const log::Log log = load_full_log();
    graph::GraphRequest request = graph_request(300);
    request.file = scratch_dir() + "/" + file;
    request.format = format;
    const graph::GraphStyle style = default_style();
    const graph::GraphComputation g = graph::compute_graph(request, log, style, kNow);
    const store::Target target{base::UniqueFd(AT_FDCWD), "target"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const graph::RenderOutcome image = graph::render_graph(request, g.values, style);
        bytes = image.image.size();
        benchmark::DoNotOptimize(store::write_output_file(target, request.file, image.image, 022));
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_DrawDayGraphPng(benchmark::State& state) { draw_day_graph(state, graph::ImageFormat::kPng, "graph.png"); }
BENCHMARK(BM_DrawDayGraphPng);
void BM_DrawDayGraphSvg(benchmark::State& state) { draw_day_graph(state, graph::ImageFormat::kSvg, "graph.svg"); }
BENCHMARK(BM_DrawDayGraphSvg);

// The day graph of the full log, its operations kept.
graph::DrawnGraph drawn_day_graph() {
    const log::Log log = load_full_log();
    const graph::GraphRequest request = graph_request(300);
    const graph::GraphStyle style = default_style();
    const graph::GraphComputation g = graph::compute_graph(request, log, style, kNow);
    return graph::draw_graph(request, g.values, style);
}

// The day graph's drawing alone, into a palette picture: by the tool's
// raster from the kept list, and by libgd from the same list.
void BM_PaintDayGraph(benchmark::State& state) {
    const graph::DrawnGraph drawn = drawn_day_graph();
    const bool libgd = state.range(0) == 1;
    graph::Raster raster;
    for (auto _ : state) {
        if (libgd) {
            const graph::GdImage im = graph::draw_with_libgd(drawn.drawing);
            benchmark::DoNotOptimize(im.im);
        } else {
            graph::paint(drawn.drawing, raster);
            benchmark::DoNotOptimize(raster.pixels.data());
        }
    }
    state.SetLabel(libgd ? "libgd" : "raster");
}
BENCHMARK(BM_PaintDayGraph)->ArgName("libgd")->Arg(0)->Arg(1);

// The day graph's finished image encoded: by the writer, its buffers kept
// as a run keeps them, and by gdImagePng, the encoder the floor uses.
void BM_EncodeDayGraph(benchmark::State& state) {
    const graph::DrawnGraph drawn = drawn_day_graph();
    graph::Raster raster;
    graph::paint(drawn.drawing, raster);
    const graph::GdImage image = graph::draw_with_libgd(drawn.drawing);
    const bool libgd = state.range(0) == 1;
    graph::PngScratch scratch;
    std::string png;
    for (auto _ : state) {
        if (libgd) {
            int size = 0;
            void* bytes = gdImagePngPtr(image.im, &size);
            benchmark::DoNotOptimize(bytes);
            gdFree(bytes);
        } else {
            benchmark::DoNotOptimize(graph::write_png(raster, 1, scratch, png));
        }
    }
    state.SetLabel(libgd ? "gdImagePng" : "writer");
}
BENCHMARK(BM_EncodeDayGraph)->ArgName("libgd")->Arg(0)->Arg(1);

}  // namespace

}  // namespace korvel::bench
