// Operations are made once, here, whichever back end takes them: the palette
// steps are taken on the drawing's palette as they come, and kept in a list
// too, where a back end that replays them (libgd, in the tests) needs their
// order.
#include "drawing.h"

#include <utility>

namespace korvel::graph {

namespace {

// Palette steps reuse the coordinates for a colour: red goes in x1, green in y1, blue in x2.
// Whatever a kind has no use for stays 0, and a text's index is filled in by add_text_op.
DrawOp op_of(DrawOp::Kind kind, Layer layer, int ink, int x1 = 0, int y1 = 0, int x2 = 0,
             int y2 = 0) {
    DrawOp op;
    op.kind = kind;
    op.layer = layer;
    op.ink = ink;
    op.x1 = x1;
    op.y1 = y1;
    op.x2 = x2;
    op.y2 = y2;
    return op;
}

// With a raster the operation is painted and then forgotten, so d.ops stays empty; without one it
// is only appended.
void add(Drawing& d, DrawOp::Kind kind, Layer layer, int ink, int x1 = 0, int y1 = 0, int x2 = 0,
         int y2 = 0) {
    const DrawOp op = op_of(kind, layer, ink, x1, y1, x2, y2);
    if (d.raster != nullptr) {
        paint_op(*d.raster, op, {});
    } else {
        d.ops.push_back(op);
    }
}

void add_text_op(Drawing& d, DrawOp::Kind kind, Layer layer, int x, int y, std::string text,
                 int colour) {
    DrawOp op = op_of(kind, layer, colour, x, y);
    if (d.raster != nullptr) {
        paint_op(*d.raster, op, text);
        return;
    }
    // The index is taken before the push, so it names the slot the string is about to fill: the
    // first text gets 0, the second 1.
    op.text = static_cast<uint32_t>(d.texts.size());
    d.texts.push_back(std::move(text));
    d.ops.push_back(op);
}

}  // namespace

DottedStyle dotted_style(int entry) {
    DottedStyle s;
    s.entries[0] = entry;
    s.entries[1] = kLeaveAlone;
    s.entries[2] = kLeaveAlone;
    s.length = 3;
    return s;
}

// The count only reserves room; a drawing with more operations still grows past it.
Drawing start_drawing(int width, int height, std::size_t operations) {
    Drawing d;
    d.width = width;
    d.height = height;
    d.ops.reserve(operations);
    return d;
}

// The drawing keeps a pointer to r, so r has to stay in place for as long as operations are added.
Drawing start_drawing_into(Raster& r, int width, int height) {
    start_raster(r, width, height);
    Drawing d;
    d.width = width;
    d.height = height;
    d.raster = &r;
    return d;
}

// Belongs after the last palette step, since colours are entered in the drawing's palette and not
// the raster's. A drawing kept as a list is left as it is.
void finish_drawing(Drawing& d) {
    if (d.raster != nullptr) d.raster->palette = d.palette;
}

int take_colour(Drawing& d, const Colour& colour) {
    const int entry = allocate_colour(d.palette, colour);
    // A full palette records nothing, so a replay meets only allocations that gave an entry.
    if (entry >= 0) add(d, DrawOp::kAllocate, Layer::kBorder, entry, colour[0], colour[1], colour[2]);
    return entry;
}

int find_colour(Drawing& d, const Colour& colour) {
    const int entry = resolve_colour(d.palette, colour);
    // Recorded even when an existing entry matched, so a replay goes through the same steps.
    if (entry >= 0) add(d, DrawOp::kResolve, Layer::kBorder, entry, colour[0], colour[1], colour[2]);
    return entry;
}

void make_transparent(Drawing& d, int entry) {
    set_transparent(d.palette, entry);
    add(d, DrawOp::kTransparent, Layer::kBorder, entry);
}

void choose_brush(Drawing& d, const Colour& colour) {
    // The colour is resolved before the operation is made, so ink already holds the brush's entry
    // when it is painted or listed.
    add(d, DrawOp::kBrush, Layer::kBorder, resolve_colour(d.palette, colour), colour[0], colour[1],
        colour[2]);
}

void choose_dotted(Drawing& d, int entry) { add(d, DrawOp::kDotted, Layer::kBorder, entry); }

// The most frequent operation by far, painted without the list's detour.
void add_line(Drawing& d, Layer layer, int x1, int y1, int x2, int y2, int ink) {
    if (d.raster != nullptr) {
        // With kBrushInk or kDottedInk the result depends on the latest choose_brush or
        // choose_dotted, which must therefore come before the line.
        draw_line(*d.raster, x1, y1, x2, y2, ink);
    } else {
        d.ops.push_back(op_of(DrawOp::kLine, layer, ink, x1, y1, x2, y2));
    }
}

void add_rectangle(Drawing& d, Layer layer, int x1, int y1, int x2, int y2, int ink) {
    add(d, DrawOp::kRectangle, layer, ink, x1, y1, x2, y2);
}

void add_filled_rectangle(Drawing& d, Layer layer, int x1, int y1, int x2, int y2, int ink) {
    add(d, DrawOp::kFilledRectangle, layer, ink, x1, y1, x2, y2);
}

void add_text(Drawing& d, Layer layer, int x, int y, std::string text, int colour) {
    add_text_op(d, DrawOp::kText, layer, x, y, std::move(text), colour);
}

void add_text_up(Drawing& d, Layer layer, int x, int y, std::string text, int colour) {
    add_text_op(d, DrawOp::kTextUp, layer, x, y, std::move(text), colour);
}

}  // namespace korvel::graph
