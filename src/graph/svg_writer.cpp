// Every line and filled rectangle is traced through the raster's own
// clipping and stepping into runs of pixels one wide, so the SVG's pixels
// are where the PNG's are. The runs of one layer and colour make one path
// of strokes (a dotted line's, one dashed stroke whose dashes fall on the
// PNG's dots), the paths in the order each first appears. As a path holds
// runs drawn at many times, each run keeps only the pixels that are still
// its own once everything is drawn: what a later operation covers in the
// PNG is left out, so no path shows through where the PNG does not. A text
// is a text element in a monospace font whose advance is about the built-in
// font's, centred where the PNG's glyphs are, its bytes shown as UTF-8
// (what is no UTF-8 by the name rule, a control character as its Unicode
// control picture).
#include "svg_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/name_text.h"
#include "small_font.h"

namespace korvel::graph {

namespace {

constexpr int kFontSize = 10;     // pixels: a monospace advance of about 6
constexpr std::size_t kLayers = static_cast<std::size_t>(Layer::kKey) + 1;
// A first guess at a document's size, so the text is rarely moved.
constexpr std::size_t kBytesPerOperation = 12;
constexpr int kBaselineRow = 11;  // the built-in font's baseline, below a cell's top

// Each layer's class, for a style sheet of the page that shows the graph.
const char* layer_class(Layer layer) {
    switch (layer) {
        case Layer::kBorder: return "border";
        case Layer::kInPeak: return "in-peak";
        case Layer::kInArea: return "in";
        case Layer::kPercent: return "percent";
        case Layer::kOutPeak: return "out-peak";
        case Layer::kOut: return "out";
        case Layer::kFrame: return "frame";
        case Layer::kAxis: return "axis";
        case Layer::kLegend: return "legend";
        case Layer::kMarks: return "marks";
        case Layer::kMaximum: return "maximum";
        case Layer::kPercentile: return "percentile";
        case Layer::kArrow: return "arrow";
        case Layer::kTitle: return "title";
        case Layer::kKey: return "key";
    }
    return "";
}

// A run of pixels one wide, down a column or along a row; in a dashed path
// only every (gap + 1)th pixel of it, from the first.
struct Run {
    int x = 0, y = 0, length = 0;
    bool down = true;
    bool operator==(const Run&) const = default;
};

struct Element {
    bool text = false;  // a group of texts, else a path of runs
    Layer layer = Layer::kBorder;
    int entry = 0;
    int dash_gap = 0;  // a dashed path: pixels between two dots
    std::vector<Run> runs;
    std::string texts;  // the text elements
};

struct Writer {
    explicit Writer(const Drawing& d)
        : drawing(d), owner(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), 0) {}
    const Drawing& drawing;
    std::vector<Element> elements;  // in the order each first appears
    // The element found last for each layer: most runs go where the last
    // one of their layer went.
    std::array<std::size_t, kLayers> last_of_layer{};
    // Which element painted each pixel last: its index + 1, 0 for none.
    std::vector<uint16_t> owner;
    // The brush and the dotted style, as the drawing chose them.
    int brush = -1;
    DottedStyle style;
    int style_position = 0;
    // The run being traced, and where it goes.
    Run run;
    Layer run_layer = Layer::kBorder;
    int run_entry = -1;
};

bool is(const Element& e, bool text, Layer layer, int entry, int dash_gap) {
    return e.text == text && e.layer == layer && e.entry == entry && e.dash_gap == dash_gap;
}

std::size_t element(Writer& w, bool text, Layer layer, int entry, int dash_gap = 0) {
    std::size_t& last = w.last_of_layer[static_cast<std::size_t>(layer)];
    if (last < w.elements.size() && is(w.elements[last], text, layer, entry, dash_gap)) return last;
    for (std::size_t i = 0; i < w.elements.size(); ++i) {
        if (is(w.elements[i], text, layer, entry, dash_gap)) return last = i;
    }
    Element& e = w.elements.emplace_back();
    e.text = text;
    e.layer = layer;
    e.entry = entry;
    e.dash_gap = dash_gap;
    return last = w.elements.size() - 1;
}

std::size_t at(const Writer& w, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w.drawing.width) +
           static_cast<std::size_t>(x);
}

// Calls f(x, y) for each pixel a run paints: every one, or every dot.
template <typename F>
void for_each_pixel(const Run& r, int dash_gap, F&& f) {
    for (int k = 0; k < r.length; k += dash_gap + 1) f(r.down ? r.x : r.x + k, r.down ? r.y + k : r.y);
}

// A run inside the picture, kept by its element; its pixels become the
// element's, over whatever painted them before.
void add_run(Writer& w, std::size_t index, const Run& run) {
    Element& e = w.elements[index];
    // A run drawn again right after itself is kept once; its pixels are its
    // element's again all the same, over what came between.
    if (e.runs.empty() || !(e.runs.back() == run)) e.runs.push_back(run);
    const auto id = static_cast<uint16_t>(index + 1);
    for_each_pixel(run, e.dash_gap, [&](int x, int y) { w.owner[at(w, x, y)] = id; });
}

void write_run(Writer& w, Layer layer, int entry, const Run& run) {
    if (run.length > 0) add_run(w, element(w, false, layer, entry), run);
}

void flush_run(Writer& w) {
    if (w.run_entry >= 0) write_run(w, w.run_layer, w.run_entry, w.run);
    w.run = Run{};
    w.run_entry = -1;
}

// One pixel painted: onto the run being traced where it continues it.
void plot(Writer& w, Layer layer, int entry, int x, int y) {
    if (x < 0 || y < 0 || x >= w.drawing.width || y >= w.drawing.height) return;
    Run& r = w.run;
    if (w.run_entry == entry && w.run_layer == layer) {
        const int end_x = r.down ? r.x : r.x + r.length - 1;
        const int end_y = r.down ? r.y + r.length - 1 : r.y;
        if (x == end_x && y == end_y) return;
        if (x == r.x && y == end_y + 1 && (r.down || r.length == 1)) {
            r.down = true;
            ++r.length;
            return;
        }
        if (y == r.y && x == end_x + 1 && (!r.down || r.length == 1)) {
            r.down = false;
            ++r.length;
            return;
        }
    }
    flush_run(w);
    w.run = Run{x, y, 1, true};
    w.run_layer = layer;
    w.run_entry = entry;
}

// What the raster's draw_pixel paints, traced.
void trace_pixel(Writer& w, Layer layer, int x, int y, int ink) {
    if (ink == kDottedInk) {
        if (w.style.length <= 0) return;
        const int entry = w.style.entries[static_cast<std::size_t>(w.style_position)];
        w.style_position = (w.style_position + 1) % w.style.length;
        if (entry >= 0) plot(w, layer, entry, x, y);
    } else if (ink == kBrushInk) {
        if (w.brush < 0) return;
        plot(w, layer, w.brush, x, y - 1);
        plot(w, layer, w.brush, x, y);
    } else if (ink >= 0) {
        plot(w, layer, ink, x, y);
    }
}

// The one entry a style paints and where it stands in it, or -1 when it
// paints none or several.
int single_entry(const DottedStyle& s, int& position) {
    int entry = -1;
    for (int i = 0; i < s.length; ++i) {
        if (s.entries[static_cast<std::size_t>(i)] < 0) continue;
        if (entry >= 0) return -1;
        entry = s.entries[static_cast<std::size_t>(i)];
        position = i;
    }
    return entry;
}

// A clipped line across or down inside the picture, dotted by a style of
// one painted entry: a dashed run from its first dot to its last.
void trace_dashes(Writer& w, Layer layer, int x1, int y1, int x2, int y2, int entry, int position) {
    const int length = w.style.length;
    const bool down = x1 == x2;
    const int start = down ? std::min(y1, y2) : std::min(x1, x2);
    const int pixels = (down ? std::abs(y2 - y1) : std::abs(x2 - x1)) + 1;
    const int first = ((position - w.style_position) % length + length) % length;
    w.style_position = (w.style_position + pixels) % length;
    if (first >= pixels) return;
    const int last = first + (pixels - 1 - first) / length * length;
    const int from = start + first;
    add_run(w, element(w, false, layer, entry, length - 1),
            Run{down ? x1 : from, down ? from : y1, last - first + 1, down});
}

void trace_line(Writer& w, Layer layer, int x1, int y1, int x2, int y2, int ink) {
    if (!clip_line(x1, y1, x2, y2, w.drawing.width, w.drawing.height)) return;
    const bool straight = x1 == x2 || y1 == y2;
    const bool inside = std::min(x1, x2) >= 0 && std::min(y1, y2) >= 0 &&
                        std::max(x1, x2) < w.drawing.width && std::max(y1, y2) < w.drawing.height;
    if (straight && inside && ink >= 0) {
        const bool down = x1 == x2;
        const int length = (down ? std::abs(y2 - y1) : std::abs(x2 - x1)) + 1;
        write_run(w, layer, ink, Run{std::min(x1, x2), std::min(y1, y2), length, down});
        return;
    }
    int position = 0;
    const int dotted = ink == kDottedInk && w.style.length > 1 ? single_entry(w.style, position) : -1;
    if (straight && inside && dotted >= 0) {
        trace_dashes(w, layer, x1, y1, x2, y2, dotted, position);
        return;
    }
    step_line(x1, y1, x2, y2, [&](int x, int y) { trace_pixel(w, layer, x, y, ink); });
    flush_run(w);
}

void trace_filled_rectangle(Writer& w, Layer layer, int x1, int y1, int x2, int y2, int ink) {
    if (x1 == x2 && y1 == y2) {
        trace_pixel(w, layer, x1, y1, ink);
    } else if (filled_area(x1, y1, x2, y2, w.drawing.width, w.drawing.height)) {
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) trace_pixel(w, layer, x, y, ink);
            flush_run(w);
        }
    }
    flush_run(w);
}

void append_int(std::string& out, long v) {
    // Most numbers are a pixel or two apart: one digit.
    if (v >= 0 && v < 10) {
        out += static_cast<char>('0' + v);
        return;
    }
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, end.ptr);
}

// A number of half pixels as pixels: 163 is "81.5".
void append_halves(std::string& out, long halves) {
    if (halves < 0) {
        out += '-';
        halves = -halves;
    }
    append_int(out, halves / 2);
    if (halves % 2 != 0) out += ".5";
}

// Path data: strokes one wide along the middle of a pixel column or row,
// each moved to relative to the pen; two numbers apart by a blank unless
// the second has its sign.
struct PathData {
    std::string d;
    long pen_x = 0, pen_y = 0;  // half pixels; the first move is from the origin

    void number(long halves) {
        const char last = d.empty() ? 'M' : d.back();
        if (halves >= 0 && last != 'M' && last != 'm' && last != 'v' && last != 'h') d += ' ';
        append_halves(d, halves);
    }
    void stroke(const Run& r) {
        const long x = r.down ? 2L * r.x + 1 : 2L * r.x;
        const long y = r.down ? 2L * r.y : 2L * r.y + 1;
        d += d.empty() ? 'M' : 'm';
        number(x - pen_x);
        number(y - pen_y);
        d += r.down ? 'v' : 'h';
        number(2L * r.length);
        pen_x = r.down ? x : x + 2L * r.length;
        pen_y = r.down ? y + 2L * r.length : y;
    }
};

// The parts of a run whose pixels are still its element's, as strokes.
void write_owned(const Writer& w, uint16_t id, int dash_gap, const Run& run, PathData& path) {
    const int step = dash_gap + 1;
    int first = -1;  // the owned part's first pixel, from the run's start
    int last = -1;
    const auto flush = [&] {
        if (first < 0) return;
        Run part = run;
        if (run.down) {
            part.y += first;
        } else {
            part.x += first;
        }
        part.length = last - first + 1;
        path.stroke(part);
        first = -1;
    };
    for (int k = 0; k < run.length; k += step) {
        const int x = run.down ? run.x : run.x + k;
        const int y = run.down ? run.y + k : run.y;
        if (w.owner[at(w, x, y)] != id) {
            flush();
            continue;
        }
        if (first < 0) first = k;
        last = k;
    }
    flush();
}

// U+2400 CONTROL PICTURE FOR NULL onwards, U+2421 for DEL, in UTF-8.
void append_control_picture(std::string& out, unsigned char c) {
    const unsigned code = c == 0x7f ? 0x2421 : 0x2400 + c;
    out += static_cast<char>(0xe0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
}

void append_xml_text(std::string& out, std::string_view bytes) {
    std::string shown;
    base::append_name_text(shown, bytes, base::NameEscapes::kInvalidBytes);
    for (const char c : shown) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (b < 0x20 || b == 0x7f) {
            append_control_picture(out, b);
        } else {
            out += c;
        }
    }
}

// Centred on the glyphs' cells: across, on the row of their baseline;
// upright, turned with them.
void trace_text(Writer& w, const DrawOp& op, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.empty() || op.ink < 0) return;
    const long half = static_cast<long>(text.size()) * kFontWidth / 2;
    const bool up = op.kind == DrawOp::kTextUp;
    const long x = up ? long{op.x1} + kBaselineRow : long{op.x1} + half;
    const long y = up ? long{op.y1} + 1 - half : long{op.y1} + kBaselineRow;
    std::string& out = w.elements[element(w, true, op.layer, op.ink)].texts;
    out += "<text";
    if (up) {
        out += " transform=\"rotate(-90 ";
        append_int(out, x);
        out += ' ';
        append_int(out, y);
        out += ")\"";
    }
    out += " x=\"";
    append_int(out, x);
    out += "\" y=\"";
    append_int(out, y);
    out += "\">";
    append_xml_text(out, text);
    out += "</text>";
}

void trace(Writer& w, const DrawOp& op) {
    switch (op.kind) {
        case DrawOp::kLine: trace_line(w, op.layer, op.x1, op.y1, op.x2, op.y2, op.ink); break;
        case DrawOp::kRectangle:
            if (op.x1 == op.x2 && op.y1 == op.y2) {
                trace_pixel(w, op.layer, op.x1, op.y1, op.ink);
                flush_run(w);
                break;
            }
            rectangle_lines(op.x1, op.y1, op.x2, op.y2, [&](int a, int b, int c, int d) {
                trace_line(w, op.layer, a, b, c, d, op.ink);
            });
            break;
        case DrawOp::kFilledRectangle:
            trace_filled_rectangle(w, op.layer, op.x1, op.y1, op.x2, op.y2, op.ink);
            break;
        case DrawOp::kText:
        case DrawOp::kTextUp: trace_text(w, op, w.drawing.texts[op.text]); break;
        case DrawOp::kBrush: w.brush = op.ink; break;
        case DrawOp::kDotted:
            w.style = dotted_style(op.ink);
            w.style_position = 0;
            break;
        case DrawOp::kAllocate:
        case DrawOp::kResolve:
        case DrawOp::kTransparent: break;
    }
}

void append_colour(std::string& out, const Palette& p, int entry) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '#';
    for (const int v : p.colours[static_cast<std::size_t>(entry)]) {
        out += kHex[v >> 4 & 0xf];
        out += kHex[v & 0xf];
    }
}

void write_element(std::string& svg, const Writer& w, std::size_t index) {
    const Element& e = w.elements[index];
    const char* name = layer_class(e.layer);
    if (e.text) {
        svg += "<g class=\"";
        svg += name;
        svg += "\" fill=\"";
        append_colour(svg, w.drawing.palette, e.entry);
        svg += "\" font-family=\"monospace\" font-size=\"";
        append_int(svg, kFontSize);
        svg += "px\" text-anchor=\"middle\" xml:space=\"preserve\">";
        svg += e.texts;
        svg += "</g>\n";
        return;
    }
    // Pixels of the transparent entry are clear: covering what was drawn
    // before is all they do.
    if (e.entry == w.drawing.palette.transparent) return;
    PathData path;
    for (const Run& run : e.runs) write_owned(w, static_cast<uint16_t>(index + 1), e.dash_gap, run, path);
    if (path.d.empty()) return;  // all of it covered
    svg += "<path class=\"";
    svg += name;
    svg += "\" d=\"";
    svg += path.d;
    svg += "\" fill=\"none\" stroke=\"";
    append_colour(svg, w.drawing.palette, e.entry);
    if (e.dash_gap > 0) {
        svg += "\" stroke-dasharray=\"1 ";
        append_int(svg, e.dash_gap);
    }
    svg += "\"/>\n";
}

}  // namespace

void write_svg(const Drawing& d, int scale, std::string& svg) {
    Writer w(d);
    for (const DrawOp& op : d.ops) trace(w, op);
    flush_run(w);

    svg.clear();
    svg.reserve(kBytesPerOperation * d.ops.size() + 1024);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
    append_int(svg, long{d.width} * scale);
    svg += "\" height=\"";
    append_int(svg, long{d.height} * scale);
    svg += "\" viewBox=\"0 0 ";
    append_int(svg, d.width);
    svg += ' ';
    append_int(svg, d.height);
    svg += "\" shape-rendering=\"crispEdges\">\n";
    // The picture starts in entry 0, the background, unless that is clear.
    if (d.palette.count > 0 && d.palette.transparent != 0) {
        svg += "<rect width=\"100%\" height=\"100%\" fill=\"";
        append_colour(svg, d.palette, 0);
        svg += "\"/>\n";
    }
    for (std::size_t i = 0; i < w.elements.size(); ++i) write_element(svg, w, i);
    svg += "</svg>\n";
}

}  // namespace korvel::graph
