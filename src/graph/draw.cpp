// Draws one graph on a libgd palette image and writes it as an interlaced
// PNG. The palette is allocated in a fixed order so every graph's indices
// agree; each step returns false after its message, so the images are
// released on one path whatever happened.
#include "graph/draw.h"

#include <gd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "graph/decorations.h"
#include "graph/image_file.h"
#include "korvel/fatal.h"

namespace korvel {

namespace {

constexpr Colour kBlank{245, 245, 245};
constexpr Colour kLight{194, 194, 194};
constexpr Colour kDark{100, 100, 100};
constexpr Colour kMajor{255, 0, 0};
constexpr Colour kGrid{0, 0, 0};

constexpr double kMarginX = 100;  // canvas width beyond the data area
constexpr double kPercentX = 30;  // extra width for the percentage scale
constexpr double kMarginY = 35;   // canvas height beyond the data area
constexpr int kBrushWidth = 1;  // each brush paints its point and the one above
constexpr int kBrushHeight = 2;

struct Images {
    gdImagePtr graph = nullptr;
    gdImagePtr brush_out = nullptr;
    gdImagePtr brush_outm = nullptr;
    gdImagePtr brush_outp = nullptr;
};

void release(Images& im) {
    for (gdImagePtr* p : {&im.graph, &im.brush_out, &im.brush_outm, &im.brush_outp}) {
        if (*p != nullptr) gdImageDestroy(*p);
        *p = nullptr;
    }
}

// The image cannot be made or its file not opened: nothing is written.
bool cannot_open(const Target& t, const std::string& file) {
    std::perror(t.program.c_str());
    std::fprintf(stderr, "Korvel Error: Can't open %s for write\n", file.c_str());
    return false;
}

bool cannot_write(const Target& t, const std::string& file) {
    std::perror(t.program.c_str());
    std::fprintf(stderr, "Korvel Error: Can't write %s\n", file.c_str());
    return false;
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

int canvas_width(double P, int16_t options) {
    if (options & kOptPercent) return coord(P + kMarginX + kPercentX);
    return coord(P + kMarginX);
}

int canvas_height(double M) { return coord(M + kMarginY); }

int canvas_width(const Canvas& c, int16_t options) { return canvas_width(c.P, options); }

int canvas_height(const Canvas& c) { return canvas_height(c.M); }

bool create_images(const Canvas& c, int16_t options, Images& im) {
    return create(im.graph, canvas_width(c, options), canvas_height(c)) &&
           create(im.brush_out, kBrushWidth, kBrushHeight) &&
           create(im.brush_outm, kBrushWidth, kBrushHeight) &&
           create(im.brush_outp, kBrushWidth, kBrushHeight);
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
    int i_blank = 0, i_light = 0, i_dark = 0, i_major = 0, i_in = 0, i_grid = 0, i_inm = 0,
        i_outpg = 0;
};

// Allocation order fixes the indices; each brush holds its one colour.
bool allocate_palette(const Images& im, const Settings& s, Palette& p) {
    if (!allocate(im.graph, kBlank, p.i_blank) || !allocate(im.graph, kLight, p.i_light) ||
        !allocate(im.graph, kDark, p.i_dark)) {
        return false;
    }
    if (s.options & kOptTransparent) gdImageColorTransparent(im.graph, p.i_blank);
    gdImageInterlace(im.graph, 1);
    return allocate(im.graph, kMajor, p.i_major) && allocate(im.graph, s.col_in, p.i_in) &&
           allocate(im.brush_out, s.col_out) && allocate(im.graph, kGrid, p.i_grid) &&
           allocate(im.graph, s.col_inm, p.i_inm) && allocate(im.brush_outm, s.col_outm) &&
           allocate(im.brush_outp, s.col_outp) && allocate(im.graph, s.col_outp, p.i_outpg);
}

// A raised bevel; the dark lines go last, so two corners come out dark.
void draw_border(const Canvas& c, const Palette& p, int W, int H) {
    line(c, 0, 0, W - 1, 0, p.i_light);
    line(c, 1, 1, W - 2, 1, p.i_light);
    line(c, 0, 0, 0, H - 1, p.i_light);
    line(c, 1, 1, 1, H - 2, p.i_light);
    line(c, W - 1, 0, W - 1, H - 1, p.i_dark);
    line(c, 0, H - 1, W - 1, H - 1, p.i_dark);
    line(c, W - 2, 1, W - 2, H - 2, p.i_dark);
    line(c, 1, H - 2, W - 2, H - 2, p.i_dark);
}

double at(int64_t v) { return static_cast<double>(v); }

// Two vertical lines per column, half a column apart, from the baseline.
void draw_in(const Canvas& c, const Palette& p, const GraphValues& g, std::size_t cols, int peak) {
    for (std::size_t x = 0; x < cols; ++x) {
        const double col = static_cast<double>(x);
        const HISTORY& h = g.lhist[x];
        const int top = ypos(c, at(h.in));
        if (peak != 0) line(c, xpos(c, col), top, xpos(c, col), ypos(c, at(h.inmax)), p.i_inm);
        line(c, xpos(c, col), ypos(c, 0), xpos(c, col), top, p.i_in);
        line(c, xpos(c, col + 0.5), ypos(c, 0), xpos(c, col + 0.5), top, p.i_in);
    }
}

// A brushed polyline through consecutive columns' values of one field.
void draw_series(const Canvas& c, const GraphValues& g, std::size_t cols, int64_t HISTORY::*field) {
    for (std::size_t x = 0; x + 1 < cols; ++x) {
        const double col = static_cast<double>(x);
        line(c, xpos(c, col), ypos(c, at(g.lhist[x].*field)), xpos(c, col + 1),
             ypos(c, at(g.lhist[x + 1].*field)), gdBrushed);
    }
}

void draw_data(const Canvas& c, const Images& im, const Palette& p, const ImageArgs& a,
               const GraphValues& g, int16_t options) {
    const std::size_t cols = drawn_columns(a, g);
    if (!(options & kOptNoIn)) draw_in(c, p, g, cols, a.peak);
    if (options & kOptPercent) {
        gdImageSetBrush(c.graph, im.brush_outp);
        draw_series(c, g, cols, &HISTORY::percent);
    }
    if (!(options & kOptNoOut)) {
        // Selected before peak is looked at: col_outm joins the palette either way.
        gdImageSetBrush(c.graph, im.brush_outm);
        if (a.peak != 0) draw_series(c, g, cols, &HISTORY::outmax);
        gdImageSetBrush(c.graph, im.brush_out);
        draw_series(c, g, cols, &HISTORY::out);
    }
}

// Encoded in memory first: an encoder failure then touches no file, and the
// file gets the whole image at once.
bool write_png(gdImagePtr graph, const std::string& file, const Target& t) {
    int size = 0;
    void* png = gdImagePngPtr(graph, &size);
    if (png == nullptr || size <= 0) {
        if (png != nullptr) gdFree(png);
        errno = ENOMEM;  // what makes libgd's encoder fail within the drawing limits
        return cannot_write(t, file);
    }
    const std::optional<ImageFileFailure> failed = write_image_file(
        file, std::string_view(static_cast<const char*>(png), static_cast<std::size_t>(size)));
    gdFree(png);
    if (!failed) return true;
    if (failed->reason != nullptr) {
        std::fprintf(stderr, "%s: %s\n", t.program.c_str(), failed->reason);
    } else {
        errno = failed->error;
        std::perror(t.program.c_str());
    }
    if (failed->kind == ImageFileFailure::kOpen) {
        std::fprintf(stderr, "Korvel Error: Can't open %s for write\n", file.c_str());
    } else {
        std::fprintf(stderr, "Korvel Error: Can't write %s\n", file.c_str());
    }
    return false;
}

bool render(const ImageArgs& a, const GraphValues& g, Settings& s, const Target& t, Images& im) {
    Canvas c;
    c.xscale = a.xscale;
    c.yscale = a.yscale;
    c.P = static_cast<double>(a.maxx) * a.xscale;
    c.M = static_cast<double>(a.maxy) * a.yscale;
    c.growright = a.growright;

    Palette p;
    if (!create_images(c, s.options, im) || !allocate_palette(im, s, p)) {
        return cannot_open(t, a.file);
    }
    c.graph = im.graph;
    c.i_major = p.i_major;
    c.i_grid = p.i_grid;
    c.i_outpg = p.i_outpg;

    if (!(s.options & kOptNoBorder)) {
        draw_border(c, p, canvas_width(c, s.options), canvas_height(c));
    }
    draw_data(c, im, p, a, g, s.options);
    gdImageRectangle(c.graph, xpos(c, 0), ypos(c, 0), xpos(c, a.maxx), ypos(c, a.maxy), p.i_grid);
    draw_decorations(c, a, g, s);
    return write_png(im.graph, a.file, t);
}

}  // namespace

bool within_drawing_limits(const ImageArgs& a, int16_t options) {
    if (a.maxx > kMaxColumns) return false;
    const int W = canvas_width(static_cast<double>(a.maxx) * a.xscale, options);
    const int H = canvas_height(static_cast<double>(a.maxy) * a.yscale);
    if (W > kMaxCanvasSide || H > kMaxCanvasSide) return false;
    // A canvas of no size is refused when it is made, as it always was.
    return W <= 0 || H <= 0 || static_cast<int64_t>(W) * H <= kMaxCanvasPixels;
}

void draw_graph(const ImageArgs& args, const GraphValues& g, Settings& settings,
                const Target& target) {
    Images im;
    const bool ok = render(args, g, settings, target, im);
    release(im);
    if (!ok) fail(1);
}

}  // namespace korvel
