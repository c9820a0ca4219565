// Random drawings of random primitives on small pictures: palette steps
// (colours taken, found, made transparent, a full palette), brushes and
// dotted styles, lines, rectangles and texts anywhere from inside the
// picture to the coordinate limit. Each is painted by the tool's raster as
// it draws a graph, and again from its kept list, and drawn by libgd: the
// pictures must be libgd's to the pixel, palette and transparency. The SVG
// writer takes the same list, under the sanitizers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "drawing.h"
#include "fuzz_support.h"
#include "gd_reference.h"
#include "raster.h"
#include "svg_writer.h"

namespace {

using korvel::fuzz::require;
namespace graph = korvel::graph;

constexpr int kMaxSide = 48;
constexpr int kMaxOperations = 64;
constexpr int kMaxTextBytes = 12;
constexpr int kLimit = (1 << 30) - 1;  // canvas.h's kCoordLimit

// Mostly in and around the picture, now and then far beyond it.
int coordinate(FuzzedDataProvider& in, int side) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return in.ConsumeIntegralInRange<int>(-kLimit, kLimit);
        case 1: return in.ConsumeBool() ? kLimit : -kLimit;
        default: return in.ConsumeIntegralInRange<int>(-8, side + 8);
    }
}

graph::Colour colour(FuzzedDataProvider& in) {
    // Few values, so colours repeat and entries are shared.
    const auto channel = [&] { return static_cast<int>(in.ConsumeIntegralInRange<int>(0, 3) * 85); };
    return {channel(), channel(), channel()};
}

// An entry of the palette, the brush, the dotted style, or (now and then)
// an entry never taken.
int ink(FuzzedDataProvider& in, const graph::Drawing& d) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return graph::kBrushInk;
        case 1: return graph::kDottedInk;
        default: return d.palette.count == 0 ? 0 : in.ConsumeIntegralInRange<int>(0, d.palette.count - 1);
    }
}

struct Step {
    int kind = 0;
    graph::Colour colour{};
    int entry = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string text;
};

void apply(graph::Drawing& d, const Step& s) {
    switch (s.kind) {
        case 0: graph::take_colour(d, s.colour); break;
        case 1: graph::find_colour(d, s.colour); break;
        case 2: graph::make_transparent(d, s.entry); break;
        case 3: graph::choose_brush(d, s.colour); break;
        case 4: graph::choose_dotted(d, s.entry); break;
        case 5: graph::add_rectangle(d, graph::Layer::kFrame, s.x1, s.y1, s.x2, s.y2, s.entry); break;
        case 6: graph::add_filled_rectangle(d, graph::Layer::kKey, s.x1, s.y1, s.x2, s.y2, s.entry); break;
        case 7: graph::add_text(d, graph::Layer::kTitle, s.x1, s.y1, s.text, s.entry); break;
        case 8: graph::add_text_up(d, graph::Layer::kLegend, s.x1, s.y1, s.text, s.entry); break;
        default: graph::add_line(d, graph::Layer::kOut, s.x1, s.y1, s.x2, s.y2, s.entry); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int width = in.ConsumeIntegralInRange<int>(1, kMaxSide);
    const int height = in.ConsumeIntegralInRange<int>(1, kMaxSide);
    // A palette of one colour up to a full one, so a full palette's rules come up.
    const int colours = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 8) : graph::kMaxPaletteEntries;

    // The steps are chosen against a list drawing, whose palette is the one
    // both drawings reach at each step.
    graph::Drawing kept = graph::start_drawing(width, height, 0);
    std::vector<Step> steps;
    for (int i = 0; i < colours; ++i) {
        Step s;
        s.colour = i < 8 ? colour(in) : graph::Colour{i, 255 - i, (i * 7) % 256};
        steps.push_back(s);
        apply(kept, s);
    }
    const int operations = in.ConsumeIntegralInRange<int>(0, kMaxOperations);
    for (int i = 0; i < operations && in.remaining_bytes() > 0; ++i) {
        Step s;
        s.kind = in.ConsumeIntegralInRange<int>(0, 12);
        s.colour = colour(in);
        s.entry = s.kind == 2 ? in.ConsumeIntegralInRange<int>(-1, kept.palette.count - 1)
                  : s.kind == 4 || s.kind == 7 || s.kind == 8
                      ? in.ConsumeIntegralInRange<int>(0, kept.palette.count - 1)
                      : ink(in, kept);
        s.x1 = coordinate(in, width);
        s.y1 = coordinate(in, height);
        s.x2 = coordinate(in, width);
        s.y2 = coordinate(in, height);
        s.text = in.ConsumeRandomLengthString(kMaxTextBytes);
        steps.push_back(s);
        apply(kept, s);
    }

    graph::Raster direct;
    graph::Drawing painted = graph::start_drawing_into(direct, width, height);
    for (const Step& s : steps) apply(painted, s);
    graph::finish_drawing(painted);

    const graph::GdImage libgd = graph::draw_with_libgd(kept);
    require(libgd.im != nullptr, "libgd could not make the image");
    require(graph::picture_difference(direct, libgd.im).empty(), "the raster's picture is not libgd's");
    graph::Raster replayed;
    graph::paint(kept, replayed);
    require(graph::picture_difference(replayed, libgd.im).empty(), "the kept list's picture is not libgd's");

    std::string svg;
    graph::write_svg(kept, 1, svg);
    require(svg.rfind("<?xml", 0) == 0 && svg.size() > 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
            "the SVG is not whole");
    return 0;
}
