// The graph side of one run: both passes over the history for a 400-column
// graph of each standard step, and drawing plus PNG encoding of a day graph.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_fixture.h"
#include "graph/draw.h"
#include "graph/graph_values.h"
#include "korvel/settings.h"

namespace korvel::bench {

namespace {

// The standard graph command "p FILE 12500000 12500000 400 100 1 1 0 STEP 1 4 1".
ImageArgs graph_args(int32_t step) {
    ImageArgs a;
    a.file = scratch_dir() + "/graph.png";
    a.maxvi = 12500000;
    a.maxvo = 12500000;
    a.maxx = 400;
    a.maxy = 100;
    a.step = step;
    a.bits = 1;
    a.peak = 1;
    return a;
}

Settings default_settings() {
    Settings s;
    install_default_colours(s);
    return s;
}

void BM_GraphValues(benchmark::State& state) {
    const Log log = load_full_log();
    const ImageArgs args = graph_args(static_cast<int32_t>(state.range(0)));
    Settings settings = default_settings();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        GraphValues g = graph_values(args, log, settings, kNow, sink);
        benchmark::DoNotOptimize(g.lhist.data());
    }
    std::fclose(sink);
}
BENCHMARK(BM_GraphValues)->ArgName("step")->Arg(300)->Arg(1800)->Arg(7200)->Arg(86400);

void BM_DrawDayGraphPng(benchmark::State& state) {
    const Log log = load_full_log();
    const ImageArgs args = graph_args(300);
    Settings settings = default_settings();
    std::FILE* sink = std::fopen("/dev/null", "w");
    const GraphValues g = graph_values(args, log, settings, kNow, sink);
    std::fclose(sink);
    const Target target = bench_target();
    for (auto _ : state) draw_graph(args, g, settings, target);
}
BENCHMARK(BM_DrawDayGraphPng);

}  // namespace

}  // namespace korvel::bench
