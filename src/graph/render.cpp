// Draws one graph on a libgd palette image and encodes it as an interlaced
// PNG in memory. The palette is allocated in a fixed order so every graph's
// indices agree; the images are released on one path whatever happened.
#include "graph/render.h"

#include <gd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "decorations.h"
#include "drawn_graph.h"
#include "graph/canvas.h"
#include "png_writer.h"

namespace korvel::graph {

namespace {

constexpr Colour kBackground{245, 245, 245};
constexpr Colour kLightEdge{194, 194, 194};
constexpr Colour kDarkEdge{100, 100, 100};
constexpr Colour kMajor{255, 0, 0};
constexpr Colour kGrid{0, 0, 0};

constexpr int kBrushWidth = 1;  // each brush paints its point and the one above
constexpr int kBrushHeight = 2;

struct Images {
    gdImagePtr canvas = nullptr;
    gdImagePtr out_brush = nullptr;
    gdImagePtr out_peak_brush = nullptr;
    gdImagePtr percent_brush = nullptr;
};

void release(Images& im) {
    for (gdImagePtr* p : {&im.canvas, &im.out_brush, &im.out_peak_brush, &im.percent_brush}) {
        if (*p != nullptr) gdImageDestroy(*p);
        *p = nullptr;
    }
}

bool create(gdImagePtr& im, int w, int h) {
    if (w <= 0 || h <= 0) {
        errno = EINVAL;
        return false;
    }
    im = gdImageCreate(w, h);
    if (im == nullptr) errno = ENOMEM;
    return im != nullptr;
}

bool create_images(const Canvas& c, Images& im) {
    return create(im.canvas, c.width, c.height) &&
           create(im.out_brush, kBrushWidth, kBrushHeight) &&
           create(im.out_peak_brush, kBrushWidth, kBrushHeight) &&
           create(im.percent_brush, kBrushWidth, kBrushHeight);
}

bool allocate(gdImagePtr im, const Colour& col, int& index) {
    index = gdImageColorAllocate(im, col[0], col[1], col[2]);
    if (index == -1) errno = ENOMEM;
    return index != -1;
}

bool allocate(gdImagePtr im, const Colour& col) {
    int unused = 0;
    return allocate(im, col, unused);
}

struct Palette {
    int background = 0, light_edge = 0, dark_edge = 0, major = 0, in_area = 0, grid = 0,
        in_peak = 0, percent = 0;
};

// Allocation order fixes the indices; each brush holds its one colour.
bool allocate_palette(const Images& im, const GraphStyle& s, Palette& p) {
    if (!allocate(im.canvas, kBackground, p.background) ||
        !allocate(im.canvas, kLightEdge, p.light_edge) ||
        !allocate(im.canvas, kDarkEdge, p.dark_edge)) {
        return false;
    }
    if (s.transparent) gdImageColorTransparent(im.canvas, p.background);
    gdImageInterlace(im.canvas, 1);
    return allocate(im.canvas, kMajor, p.major) && allocate(im.canvas, s.in_area, p.in_area) &&
           allocate(im.out_brush, s.out_line) && allocate(im.canvas, kGrid, p.grid) &&
           allocate(im.canvas, s.in_peak, p.in_peak) &&
           allocate(im.out_peak_brush, s.out_peak) &&
           allocate(im.percent_brush, s.percent_line) &&
           allocate(im.canvas, s.percent_line, p.percent);
}

// A raised bevel; the dark lines go last, so two corners come out dark.
void draw_border(const Picture& pic, const Palette& p) {
    const int W = pic.canvas.width;
    const int H = pic.canvas.height;
    line(pic, 0, 0, W - 1, 0, p.light_edge);
    line(pic, 1, 1, W - 2, 1, p.light_edge);
    line(pic, 0, 0, 0, H - 1, p.light_edge);
    line(pic, 1, 1, 1, H - 2, p.light_edge);
    line(pic, W - 1, 0, W - 1, H - 1, p.dark_edge);
    line(pic, 0, H - 1, W - 1, H - 1, p.dark_edge);
    line(pic, W - 2, 1, W - 2, H - 2, p.dark_edge);
    line(pic, 1, H - 2, W - 2, H - 2, p.dark_edge);
}

double at(int64_t v) { return static_cast<double>(v); }

// Two vertical lines per column, half a column apart, from the baseline.
void draw_in(const Picture& pic, const Palette& p, const GraphValues& g, std::size_t columns,
             bool peaks) {
    const Canvas& c = pic.canvas;
    for (std::size_t x = 0; x < columns; ++x) {
        const double col = static_cast<double>(x);
        const Column& h = g.columns[x];
        const int top = ypos(c, at(h.in));
        if (peaks) {
            line(pic, xpos(c, col), top, xpos(c, col), ypos(c, at(h.in_peak)), p.in_peak);
        }
        line(pic, xpos(c, col), ypos(c, 0), xpos(c, col), top, p.in_area);
        line(pic, xpos(c, col + 0.5), ypos(c, 0), xpos(c, col + 0.5), top, p.in_area);
    }
}

// A brushed polyline through consecutive columns' values of one field.
void draw_series(const Picture& pic, const GraphValues& g, std::size_t columns,
                 int64_t Column::*field) {
    const Canvas& c = pic.canvas;
    for (std::size_t x = 0; x + 1 < columns; ++x) {
        const double col = static_cast<double>(x);
        line(pic, xpos(c, col), ypos(c, at(g.columns[x].*field)), xpos(c, col + 1),
             ypos(c, at(g.columns[x + 1].*field)), gdBrushed);
    }
}

void draw_data(const Picture& pic, const Images& im, const Palette& p, const GraphRequest& r,
               const GraphValues& g, const GraphStyle& s) {
    const std::size_t columns = drawn_columns(r, g);
    if (s.in_series) draw_in(pic, p, g, columns, r.peaks);
    if (s.percentage) {
        gdImageSetBrush(pic.image, im.percent_brush);
        draw_series(pic, g, columns, &Column::percent);
    }
    if (s.out_series) {
        // Selected before peaks are looked at: the out-peak colour joins the
        // palette either way.
        gdImageSetBrush(pic.image, im.out_peak_brush);
        if (r.peaks) draw_series(pic, g, columns, &Column::out_peak);
        gdImageSetBrush(pic.image, im.out_brush);
        draw_series(pic, g, columns, &Column::out);
    }
}

RenderOutcome failure(RenderOutcome::Status status, const base::SystemFailure& failed) {
    RenderOutcome out;
    out.status = status;
    out.failure = failed;
    return out;
}

// Draws into im.canvas; false, with the failure in `drawn`, when an image or
// a colour could not be had.
bool draw(const GraphRequest& r, const GraphValues& g, const GraphStyle& s, Images& im,
          DrawnGraph& drawn) {
    Picture pic;
    pic.canvas = canvas_of(r, s);
    const Canvas& c = pic.canvas;

    Palette p;
    if (!create_images(c, im) || !allocate_palette(im, s, p)) {
        drawn.status = RenderOutcome::kCannotMake;
        drawn.failure = base::SystemFailure{base::Step::kCreate, errno, ""};
        return false;
    }
    pic.image = im.canvas;
    pic.major_index = p.major;
    pic.grid_index = p.grid;
    pic.percent_index = p.percent;

    if (s.border) draw_border(pic, p);
    draw_data(pic, im, p, r, g, s);
    gdImageRectangle(pic.image, xpos(c, 0), ypos(c, 0), xpos(c, r.columns), ypos(c, r.data_height), p.grid);
    draw_decorations(pic, r, g, s);
    return true;
}

// The graphs of one run are encoded one after another: they share the
// compressor and its buffers.
PngScratch& png_scratch() {
    static PngScratch scratch;
    return scratch;
}

}  // namespace

DrawnGraph::~DrawnGraph() {
    if (image != nullptr) gdImageDestroy(image);
}

DrawnGraph::DrawnGraph(DrawnGraph&& other) noexcept
    : status(other.status), failure(std::move(other.failure)), image(std::exchange(other.image, nullptr)) {}

DrawnGraph draw_graph(const GraphRequest& request, const GraphValues& values,
                      const GraphStyle& style) {
    Images im;
    DrawnGraph drawn;
    if (draw(request, values, style, im, drawn)) drawn.image = std::exchange(im.canvas, nullptr);
    release(im);
    return drawn;
}

RenderOutcome render_graph(const GraphRequest& request, const GraphValues& values,
                           const GraphStyle& style) {
    const DrawnGraph drawn = draw_graph(request, values, style);
    if (drawn.image == nullptr) return failure(drawn.status, drawn.failure);
    RenderOutcome out;
    if (auto failed = write_png(*drawn.image, style.scale, png_scratch(), out.png)) {
        return failure(RenderOutcome::kCannotEncode, *failed);
    }
    return out;
}

}  // namespace korvel::graph
