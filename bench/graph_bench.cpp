// The graph side of one run: both passes over the history for a 400-column
// graph of each standard step, and drawing plus PNG encoding of a day graph.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_fixture.h"
#include "graph/graph_values.h"
#include "graph/image_file.h"
#include "graph/render.h"
#include "korvel/settings.h"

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
void BM_DrawDayGraphPng(benchmark::State& state) {
    const log::Log log = load_full_log();
    const graph::GraphRequest request = graph_request(300);
    const graph::GraphStyle style = default_style();
    const graph::GraphComputation g = graph::compute_graph(request, log, style, kNow);
    for (auto _ : state) {
        const graph::RenderOutcome png = graph::render_graph(request, g.values, style);
        benchmark::DoNotOptimize(graph::write_image_file(request.file, png.png));
    }
}
BENCHMARK(BM_DrawDayGraphPng);

}  // namespace

}  // namespace korvel::bench
