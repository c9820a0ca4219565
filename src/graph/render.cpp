// Draws one graph and encodes it in memory: for a PNG, the drawing paints
// straight into a palette raster, which the PNG writer encodes interlaced;
// for an SVG, the drawing's operations are kept and written as SVG. The
// palette is taken in a fixed order so every graph's indices agree.
#include "graph/render.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "decorations.h"
#include "drawing.h"
#include "drawn_graph.h"
#include "graph/canvas.h"
#include "png_writer.h"
#include "raster.h"
#include "svg_writer.h"

namespace korvel::graph {

namespace {

constexpr Colour kMajor{255, 0, 0};
// The border's edges as shades of the background: 194 and 100 of the
// default's 245.
constexpr int kLightEdgeShade = 194;
constexpr int kDarkEdgeShade = 100;
constexpr int kShadeOf = 245;

// Operations a graph makes beyond those of its columns, and per column:
// what a kept list reserves.
constexpr std::size_t kFixedOperations = 96;
constexpr std::size_t kOperationsPerColumn = 8;

struct Entries {
    int background = 0, light_edge = 0, dark_edge = 0, in_area = 0, in_peak = 0;
};

Colour shade(const Colour& c, int parts) {
    return {c[0] * parts / kShadeOf, c[1] * parts / kShadeOf, c[2] * parts / kShadeOf};
}

// The grid's and the text's entries: the frame's where their colours are
// the same (the default theme), else entries of their own after the fixed
// ones.
int theme_entry(Drawing& d, const Colour& colour, const Colour& frame, int frame_entry) {
    return colour == frame ? frame_entry : take_colour(d, colour);
}

// Allocation order fixes the indices. A brush's colour enters the palette
// only when its brush is chosen, as libgd enters it.
Entries take_palette(Picture& pic, const GraphStyle& s) {
    Drawing& d = *pic.drawing;
    const Theme& t = s.theme;
    Entries e;
    e.background = take_colour(d, t.background);
    e.light_edge = take_colour(d, shade(t.background, kLightEdgeShade));
    e.dark_edge = take_colour(d, shade(t.background, kDarkEdgeShade));
    if (s.transparent) make_transparent(d, e.background);
    pic.major_index = take_colour(d, kMajor);
    e.in_area = take_colour(d, s.in_area);
    pic.frame_index = take_colour(d, t.frame);
    e.in_peak = take_colour(d, s.in_peak);
    pic.percent_index = take_colour(d, s.percent_line);
    pic.grid_index = theme_entry(d, t.grid, t.frame, pic.frame_index);
    pic.text_index = t.text == t.grid ? pic.grid_index : theme_entry(d, t.text, t.frame, pic.frame_index);
    if (s.percentile) pic.percentile_index = take_colour(d, kPercentileColour);
    return e;
}

// A raised bevel; the dark lines go last, so two corners come out dark.
void draw_border(const Picture& pic, const Entries& e) {
    const int W = pic.canvas.width;
    const int H = pic.canvas.height;
    line(pic, Layer::kBorder, 0, 0, W - 1, 0, e.light_edge);
    line(pic, Layer::kBorder, 1, 1, W - 2, 1, e.light_edge);
    line(pic, Layer::kBorder, 0, 0, 0, H - 1, e.light_edge);
    line(pic, Layer::kBorder, 1, 1, 1, H - 2, e.light_edge);
    line(pic, Layer::kBorder, W - 1, 0, W - 1, H - 1, e.dark_edge);
    line(pic, Layer::kBorder, 0, H - 1, W - 1, H - 1, e.dark_edge);
    line(pic, Layer::kBorder, W - 2, 1, W - 2, H - 2, e.dark_edge);
    line(pic, Layer::kBorder, 1, H - 2, W - 2, H - 2, e.dark_edge);
}

double at(int64_t v) { return static_cast<double>(v); }

// Two vertical lines per column, half a column apart, from the baseline.
void draw_in(const Picture& pic, const Entries& e, const GraphValues& g, std::size_t columns,
             bool peaks) {
    const Canvas& c = pic.canvas;
    for (std::size_t x = 0; x < columns; ++x) {
        const double col = static_cast<double>(x);
        const Column& h = g.columns[x];
        const int top = ypos(c, at(h.in));
        if (peaks) {
            line(pic, Layer::kInPeak, xpos(c, col), top, xpos(c, col), ypos(c, at(h.in_peak)),
                 e.in_peak);
        }
        const int left = xpos(c, col);
        const int half = xpos(c, col + 0.5);
        line(pic, Layer::kInArea, left, ypos(c, 0), left, top, e.in_area);
        // At an xscale below 2 both may fall on one column: once is enough.
        if (half != left) line(pic, Layer::kInArea, half, ypos(c, 0), half, top, e.in_area);
    }
}

// A brushed polyline through consecutive columns' values of one field.
void draw_series(const Picture& pic, Layer layer, const GraphValues& g, std::size_t columns,
                 int64_t Column::*field) {
    const Canvas& c = pic.canvas;
    for (std::size_t x = 0; x + 1 < columns; ++x) {
        const double col = static_cast<double>(x);
        line(pic, layer, xpos(c, col), ypos(c, at(g.columns[x].*field)), xpos(c, col + 1),
             ypos(c, at(g.columns[x + 1].*field)), kBrushInk);
    }
}

void draw_data(const Picture& pic, const Entries& e, const GraphRequest& r, const GraphValues& g,
               const GraphStyle& s) {
    const std::size_t columns = drawn_columns(r, g);
    if (s.in_series) draw_in(pic, e, g, columns, r.peaks);
    if (s.percentage) {
        choose_brush(*pic.drawing, s.percent_line);
        draw_series(pic, Layer::kPercent, g, columns, &Column::percent);
    }
    if (s.out_series) {
        // Chosen before peaks are looked at: the out-peak colour joins the
        // palette either way.
        choose_brush(*pic.drawing, s.out_peak);
        if (r.peaks) draw_series(pic, Layer::kOutPeak, g, columns, &Column::out_peak);
        choose_brush(*pic.drawing, s.out_line);
        draw_series(pic, Layer::kOut, g, columns, &Column::out);
    }
}

// Everything, in the order it is drawn: palette, border, data and frame,
// then what goes over them.
void draw(Drawing& d, const GraphRequest& r, const GraphValues& g, const GraphStyle& s) {
    Picture pic;
    pic.drawing = &d;
    pic.canvas = canvas_of(r, s, g.key);
    const Canvas& c = pic.canvas;
    const Entries e = take_palette(pic, s);
    if (s.border) draw_border(pic, e);
    draw_data(pic, e, r, g, s);
    add_rectangle(d, Layer::kFrame, xpos(c, 0), ypos(c, 0), xpos(c, r.columns), ypos(c, r.data_height),
                  pic.frame_index);
    draw_decorations(pic, r, g, s);
}

bool drawable(const Canvas& c) { return c.width > 0 && c.height > 0; }

base::SystemFailure not_made(int error) { return base::SystemFailure{base::Step::kCreate, error, ""}; }

RenderOutcome failure(RenderOutcome::Status status, const base::SystemFailure& failed) {
    RenderOutcome out;
    out.status = status;
    out.failure = failed;
    return out;
}

// The graphs of one run are encoded one after another: they share the
// compressor and its buffers.
PngScratch& png_scratch() {
    static PngScratch scratch;
    return scratch;
}

RenderOutcome render_svg(const GraphRequest& request, const GraphValues& values,
                         const GraphStyle& style) {
    const DrawnGraph drawn = draw_graph(request, values, style);
    if (drawn.status != RenderOutcome::kRendered) return failure(drawn.status, drawn.failure);
    RenderOutcome out;
    try {
        write_svg(drawn.drawing, style.scale, out.image);
    } catch (const std::bad_alloc&) {
        return failure(RenderOutcome::kCannotEncode, base::SystemFailure{base::Step::kWrite, ENOMEM, ""});
    }
    return out;
}

}  // namespace

DrawnGraph draw_graph(const GraphRequest& request, const GraphValues& values,
                      const GraphStyle& style) {
    DrawnGraph drawn;
    const Canvas c = canvas_of(request, style, values.key);
    if (!drawable(c)) {
        drawn.status = RenderOutcome::kCannotMake;
        drawn.failure = not_made(EINVAL);
        return drawn;
    }
    try {
        const std::size_t columns = drawn_columns(request, values);
        drawn.drawing = start_drawing(c.width, c.height, kFixedOperations + kOperationsPerColumn * columns);
        draw(drawn.drawing, request, values, style);
    } catch (const std::bad_alloc&) {
        drawn = DrawnGraph{};
        drawn.status = RenderOutcome::kCannotMake;
        drawn.failure = not_made(ENOMEM);
    }
    return drawn;
}

RenderOutcome render_graph(const GraphRequest& request, const GraphValues& values,
                           const GraphStyle& style) {
    if (request.format == ImageFormat::kSvg) return render_svg(request, values, style);
    const Canvas c = canvas_of(request, style, values.key);
    if (!drawable(c)) return failure(RenderOutcome::kCannotMake, not_made(EINVAL));
    Raster raster;
    try {
        Drawing d = start_drawing_into(raster, c.width, c.height);
        draw(d, request, values, style);
        finish_drawing(d);
    } catch (const std::bad_alloc&) {
        return failure(RenderOutcome::kCannotMake, not_made(ENOMEM));
    }
    RenderOutcome out;
    if (auto failed = write_png(raster, style.scale, png_scratch(), out.image)) {
        return failure(RenderOutcome::kCannotEncode, *failed);
    }
    return out;
}

}  // namespace korvel::graph
