// The data area sits at a fixed offset inside the canvas, scaled by xscale
// and yscale; with growright the columns run from its right edge. A title
// line above and a key line below add to the canvas without moving anything
// else against the data area. The limits are checked on the sizes the
// canvas and the file will really have.
#include "graph/canvas.h"

#include "key.h"

namespace korvel::graph {

namespace {

constexpr double kFrameTop = 14;  // the data area's top row when yscale is 1

constexpr double kMarginX = 100;  // canvas width beyond the data area
constexpr double kPercentX = 30;  // extra width for the percentage scale
constexpr double kMarginY = 35;   // canvas height beyond the data area
// The title's text starts this far down: clear of the border and its gap.
constexpr int kTitleTop = 4;

}  // namespace

Canvas canvas_of(const GraphRequest& r, const GraphStyle& style, const KeyFigures& figures) {
    Canvas c;
    c.xscale = r.xscale;
    c.yscale = r.yscale;
    c.data_width = static_cast<double>(r.columns) * r.xscale;
    c.data_height = static_cast<double>(r.data_height) * r.yscale;
    c.growright = r.newest_at_right;
    c.width = style.percentage ? coord(c.data_width + kMarginX + kPercentX)
                               : coord(c.data_width + kMarginX);
    const int title_rows = style.title.empty() ? 0 : kTextLineRows;
    const int key_rows =
        has_key(style) ? key_layout(r, style, figures, c.width).lines * kTextLineRows : 0;
    c.frame_top = kFrameTop + title_rows;
    c.title_top = kTitleTop;
    c.height = coord(c.data_height + kMarginY + title_rows + key_rows);
    c.key_top = c.height - key_rows;  // the first line's own rows, over the border's gap
    return c;
}

bool within_drawing_limits(const GraphRequest& r, const GraphStyle& style,
                           const KeyFigures& figures) {
    if (r.columns > kMaxColumns) return false;
    if (style.scale < kMinScaleFactor || style.scale > kMaxScaleFactor) return false;
    const Canvas c = canvas_of(r, style, figures);
    const int64_t W = c.width;
    const int64_t H = c.height;
    // The file's image, each pixel repeated: its size is what must fit.
    const int64_t scale = style.scale;
    if (W * scale > kMaxCanvasSide || H * scale > kMaxCanvasSide) return false;
    // A canvas of no size is refused when it is made, as it always was.
    if (W <= 0 || H <= 0) return true;
    if (W * H * scale * scale > kMaxCanvasPixels) return false;
    // The lines are drawn on the canvas before it is scaled.
    if (int64_t{r.columns} * H > kMaxColumnPixels) return false;
    return (int64_t{tick_intervals(r)} + 1) * W <= kMaxTickPixels;
}

}  // namespace korvel::graph
