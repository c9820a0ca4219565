// A kept drawing drawn again by libgd itself, the reference the tool's own
// raster is held to: its palette steps through libgd's colour calls, each
// brush a real 1 x 2 libgd brush image, the dotted style libgd's, and its
// lines, rectangles and texts libgd's, in the small font. Also a libgd
// image as a raster, for the PNG writer's tests, and the comparison of the
// two pictures. Used by the graph tests and the fuzz targets.
#pragma once

#include <gd.h>
#include <gdfonts.h>

#include <string>
#include <utility>
#include <vector>

#include "drawing.h"
#include "raster.h"

namespace korvel::graph {

struct GdImage {
    gdImagePtr im = nullptr;
    GdImage() = default;
    explicit GdImage(gdImagePtr image) : im(image) {}
    GdImage(GdImage&& other) noexcept : im(std::exchange(other.im, nullptr)) {}
    GdImage& operator=(GdImage&& other) noexcept {
        std::swap(im, other.im);
        return *this;
    }
    GdImage(const GdImage&) = delete;
    GdImage& operator=(const GdImage&) = delete;
    ~GdImage() {
        if (im != nullptr) gdImageDestroy(im);
    }
};

inline int gd_ink(int ink) {
    if (ink == kBrushInk) return gdBrushed;
    if (ink == kDottedInk) return gdStyled;
    return ink;
}

// libgd's own drawing of `d`: null when libgd cannot make the image.
inline GdImage draw_with_libgd(const Drawing& d) {
    GdImage out(gdImageCreate(d.width, d.height));
    gdImagePtr im = out.im;
    if (im == nullptr) return out;
    gdImageInterlace(im, 1);
    // libgd keeps a pointer to the brush; none is used once the drawing is done.
    std::vector<GdImage> brushes;
    for (const DrawOp& op : d.ops) {
        const Colour c{op.x1, op.y1, op.x2};  // a palette step's colour
        std::string text = op.kind == DrawOp::kText || op.kind == DrawOp::kTextUp ? d.texts[op.text] : "";
        auto* bytes = reinterpret_cast<unsigned char*>(text.data());
        switch (op.kind) {
            case DrawOp::kAllocate: gdImageColorAllocate(im, c[0], c[1], c[2]); break;
            case DrawOp::kResolve: gdImageColorResolve(im, c[0], c[1], c[2]); break;
            case DrawOp::kTransparent: gdImageColorTransparent(im, op.ink); break;
            case DrawOp::kBrush: {
                GdImage& brush = brushes.emplace_back(gdImageCreate(1, 2));
                gdImageColorAllocate(brush.im, c[0], c[1], c[2]);
                gdImageSetBrush(im, brush.im);
                break;
            }
            case DrawOp::kDotted: {
                int style[3] = {op.ink, gdTransparent, gdTransparent};
                gdImageSetStyle(im, style, 3);
                break;
            }
            case DrawOp::kLine: gdImageLine(im, op.x1, op.y1, op.x2, op.y2, gd_ink(op.ink)); break;
            case DrawOp::kRectangle: gdImageRectangle(im, op.x1, op.y1, op.x2, op.y2, gd_ink(op.ink)); break;
            case DrawOp::kFilledRectangle:
                gdImageFilledRectangle(im, op.x1, op.y1, op.x2, op.y2, gd_ink(op.ink));
                break;
            case DrawOp::kText: gdImageString(im, gdFontSmall, op.x1, op.y1, bytes, op.ink); break;
            case DrawOp::kTextUp: gdImageStringUp(im, gdFontSmall, op.x1, op.y1, bytes, op.ink); break;
        }
    }
    return out;
}

// The image with each pixel repeated `scale` times across and down, its
// palette and transparency the same: what a scaled PNG must show.
inline GdImage scaled_copy(gdImagePtr im, int scale) {
    GdImage out(gdImageCreate(gdImageSX(im) * scale, gdImageSY(im) * scale));
    if (out.im == nullptr) return out;
    for (int i = 0; i < gdImageColorsTotal(im); ++i) {
        gdImageColorAllocateAlpha(out.im, gdImageRed(im, i), gdImageGreen(im, i), gdImageBlue(im, i),
                                  gdImageAlpha(im, i));
    }
    if (gdImageGetTransparent(im) >= 0) gdImageColorTransparent(out.im, gdImageGetTransparent(im));
    gdImageInterlace(out.im, gdImageGetInterlaced(im));
    for (int y = 0; y < gdImageSY(out.im); ++y) {
        for (int x = 0; x < gdImageSX(out.im); ++x) {
            gdImageSetPixel(out.im, x, y, gdImagePalettePixel(im, x / scale, y / scale));
        }
    }
    return out;
}

// A libgd palette image as the raster the PNG writer takes.
inline Raster raster_of(gdImagePtr im) {
    Raster r;
    start_raster(r, gdImageSX(im), gdImageSY(im));
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) +
                     static_cast<std::size_t>(x)] = static_cast<unsigned char>(gdImagePalettePixel(im, x, y));
        }
    }
    r.palette.count = gdImageColorsTotal(im);
    for (int i = 0; i < r.palette.count; ++i) {
        r.palette.colours[static_cast<std::size_t>(i)] = {gdImageRed(im, i), gdImageGreen(im, i),
                                                          gdImageBlue(im, i)};
        r.palette.alpha[static_cast<std::size_t>(i)] = static_cast<uint8_t>(gdImageAlpha(im, i));
    }
    r.palette.transparent = gdImageGetTransparent(im);
    return r;
}

// "" when the raster is libgd's picture: its size, palette entries with
// their alpha, transparent entry and every pixel; else what differs first.
inline std::string picture_difference(const Raster& r, gdImagePtr im) {
    if (im == nullptr) return "libgd made no image";
    if (r.width != gdImageSX(im) || r.height != gdImageSY(im)) {
        return "size " + std::to_string(r.width) + " x " + std::to_string(r.height) + ", libgd's " +
               std::to_string(gdImageSX(im)) + " x " + std::to_string(gdImageSY(im));
    }
    if (r.palette.count != gdImageColorsTotal(im)) {
        return "palette of " + std::to_string(r.palette.count) + " entries, libgd's " +
               std::to_string(gdImageColorsTotal(im));
    }
    for (int i = 0; i < r.palette.count; ++i) {
        const Colour& c = r.palette.colours[static_cast<std::size_t>(i)];
        if (c[0] != gdImageRed(im, i) || c[1] != gdImageGreen(im, i) || c[2] != gdImageBlue(im, i) ||
            r.palette.alpha[static_cast<std::size_t>(i)] != gdImageAlpha(im, i)) {
            return "palette entry " + std::to_string(i);
        }
    }
    if (r.palette.transparent != gdImageGetTransparent(im)) return "the transparent entry";
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const int ours = r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) +
                                      static_cast<std::size_t>(x)];
            const int theirs = gdImagePalettePixel(im, x, y);
            if (ours != theirs) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): entry " +
                       std::to_string(ours) + ", libgd's " + std::to_string(theirs);
            }
        }
    }
    return "";
}

}  // namespace korvel::graph
