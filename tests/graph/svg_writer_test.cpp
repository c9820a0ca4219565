// The SVG of a graph against the raster of the same drawing: its strokes
// and dashes read back into pixels must be the raster's pixels
// outside the texts; its texts the drawing's, centred on the glyphs, as
// UTF-8 with the name rule's escapes; its size the picture's times the
// scale. The files as xmllint, rsvg-convert and Chromium take them:
// tests/cli/svg_run_test.cpp and the collector's browser test.
#include "svg_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "drawing.h"
#include "drawn_graph.h"
#include "graph/render.h"
#include "graph_fixtures.h"
#include "raster.h"
#include "small_font.h"
#include "svg_path.h"

namespace korvel::graph {
namespace {

// The value of attribute `name` in the element that starts at `at`.
std::string attribute(const std::string& svg, std::size_t at, const std::string& name) {
    const std::size_t end = svg.find('>', at);
    const std::size_t start = svg.find(" " + name + "=\"", at);
    if (start == std::string::npos || start > end) return "";
    const std::size_t value = start + name.size() + 3;
    return svg.substr(value, svg.find('"', value) - value);
}

// Every element of one tag, as its position in the text.
std::vector<std::size_t> elements(const std::string& svg, const std::string& tag) {
    std::vector<std::size_t> at;
    for (std::size_t p = svg.find("<" + tag + " "); p != std::string::npos;
         p = svg.find("<" + tag + " ", p + 1)) {
        at.push_back(p);
    }
    return at;
}

// A picture of colours read back from the SVG's background, strokes and dashes.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::string> pixels;  // "#rrggbb" or "" where nothing is drawn
    std::string& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

void paint_path(Picture& p, const std::string& d, const std::string& colour, int gap) {
    const bool read = testing::for_each_stroke(d, [&](int x, int y, int length, bool down) {
        for (int k = 0; k < length; k += 1 + gap) {
            const int ax = down ? x : x + k, ay = down ? y + k : y;
            ASSERT_TRUE(ax >= 0 && ay >= 0 && ax < p.width && ay < p.height) << d;
            p.at(ax, ay) = colour;
        }
    });
    EXPECT_TRUE(read) << d;
}

Picture read_back(const std::string& svg) {
    Picture p;
    const std::string view = attribute(svg, svg.find("<svg "), "viewBox");
    std::sscanf(view.c_str(), "0 0 %d %d", &p.width, &p.height);
    p.pixels.assign(static_cast<std::size_t>(p.width * p.height), "");
    // In document order: each later one is drawn over the earlier ones.
    std::map<std::size_t, std::string> order;
    for (std::size_t at : elements(svg, "path")) order[at] = "path";
    for (std::size_t at : elements(svg, "rect")) order[at] = "rect";
    for (const auto& [at, tag] : order) {
        if (tag == "path") {
            const std::string dashes = attribute(svg, at, "stroke-dasharray");
            const int gap = dashes.empty() ? 0 : std::atoi(dashes.c_str() + 2);
            paint_path(p, attribute(svg, at, "d"), attribute(svg, at, "stroke"), gap);
            continue;
        }
        // The one rectangle: the background.
        EXPECT_EQ(attribute(svg, at, "width"), "100%");
        std::fill(p.pixels.begin(), p.pixels.end(), attribute(svg, at, "fill"));
    }
    return p;
}

std::string hex(const Colour& c) {
    char s[8];
    std::snprintf(s, sizeof s, "#%02x%02x%02x", c[0], c[1], c[2]);
    return s;
}

// Pixels covered by a text's glyph cells, where the SVG's font draws instead.
std::vector<bool> text_cells(const Drawing& d) {
    std::vector<bool> cells(static_cast<std::size_t>(d.width * d.height), false);
    for (const DrawOp& op : d.ops) {
        if (op.kind != DrawOp::kText && op.kind != DrawOp::kTextUp) continue;
        const int n = static_cast<int>(d.texts[op.text].size());
        const bool up = op.kind == DrawOp::kTextUp;
        for (int a = 0; a < n * kFontWidth; ++a) {
            for (int b = 0; b < kFontHeight; ++b) {
                const int x = up ? op.x1 + b : op.x1 + a;
                const int y = up ? op.y1 - a : op.y1 + b;
                if (x >= 0 && y >= 0 && x < d.width && y < d.height) cells[static_cast<std::size_t>(y * d.width + x)] = true;
            }
        }
    }
    return cells;
}

RenderOutcome render_svg(GraphRequest r, const GraphValues& g, const GraphStyle& s) {
    r.format = ImageFormat::kSvg;
    return render_graph(r, g, s);
}

// The SVG's pixels are the raster's wherever no text is: the paths run
// through the pixels the raster paints, layer over layer as they were drawn.
TEST(SvgWriter, StrokesAreTheRastersPixels) {
    struct Case {
        const char* why;
        double xscale, yscale;
        bool growright, percentage, transparent, key;
        bool level = false;  // every column the same
    } const cases[] = {
        {"the day graph", 1, 1, false, false, false, false},
        {"growright, the percentage, -t and a key: a column's lines over the next's", 1, 1, true,
         true, true, true},
        {"growright on level columns: a line drawn again over what came between", 1, 1, true,
         false, false, false, true},
        {"xscale 3: the area's lines apart", 3, 1, false, false, false, false},
        {"yscale 1.5 and xscale 1.5", 1.5, 1.5, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphRequest r = day_request();
        r.columns = 120;
        r.xscale = c.xscale;
        r.yscale = c.yscale;
        r.newest_at_right = c.growright;
        GraphStyle s;
        s.legends = default_legends(1);
        s.percentage = c.percentage;
        s.transparent = c.transparent;
        s.key = c.key;
        s.title = "Traffic";
        const GraphValues g = c.level ? flat(r.columns, 30, 60, 40, 50, 20) : varied_columns(r.columns);
        const DrawnGraph drawn = draw_graph(r, g, s);
        ASSERT_EQ(drawn.status, RenderOutcome::kRendered);
        Raster raster;
        paint(drawn.drawing, raster);
        const RenderOutcome svg = render_svg(r, g, s);
        ASSERT_EQ(svg.status, RenderOutcome::kRendered);
        Picture back = read_back(svg.image);
        ASSERT_EQ(back.width, raster.width);
        ASSERT_EQ(back.height, raster.height);
        const std::vector<bool> text = text_cells(drawn.drawing);
        int differing = 0;
        for (int y = 0; y < raster.height; ++y) {
            for (int x = 0; x < raster.width; ++x) {
                if (text[static_cast<std::size_t>(y * raster.width + x)]) continue;
                const int entry = raster.pixels[static_cast<std::size_t>(y * raster.width + x)];
                const std::string want = entry == raster.palette.transparent
                                             ? ""
                                             : hex(raster.palette.colours[static_cast<std::size_t>(entry)]);
                if (back.at(x, y) != want && ++differing <= 5) {
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << back.at(x, y) << ", the PNG's " << want;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(SvgWriter, DocumentIsThePicturesSizeTimesTheScale) {
    struct Case {
        int scale;
        bool transparent;
        const char* width;
        const char* height;
        bool background;
        const char* why;
    } const cases[] = {
        {1, false, "500", "135", true, "the day graph's 500 x 135, the background grey"},
        {3, false, "1500", "405", true, "S 3 widens the width and height alone"},
        {1, true, "500", "135", false, "-t: no background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GraphStyle s;
        s.scale = c.scale;
        s.transparent = c.transparent;
        const RenderOutcome svg = render_svg(day_request(), varied_columns(400), s);
        ASSERT_EQ(svg.status, RenderOutcome::kRendered);
        const std::size_t root = svg.image.find("<svg ");
        ASSERT_EQ(svg.image.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
        EXPECT_EQ(attribute(svg.image, root, "xmlns"), "http://www.w3.org/2000/svg");
        EXPECT_EQ(attribute(svg.image, root, "version"), "1.1");
        EXPECT_EQ(attribute(svg.image, root, "width"), c.width);
        EXPECT_EQ(attribute(svg.image, root, "height"), c.height);
        EXPECT_EQ(attribute(svg.image, root, "viewBox"), "0 0 500 135");
        EXPECT_EQ(attribute(svg.image, root, "shape-rendering"), "crispEdges");
        EXPECT_EQ(svg.image.find("<rect width=\"100%\" height=\"100%\" fill=\"#f5f5f5\"/>") !=
                      std::string::npos,
                  c.background);
        // The data: one path for each series, whatever the number of columns.
        for (const char* layer : {"in", "in-peak", "out", "out-peak"}) {
            const std::string path = "<path class=\"" + std::string(layer) + "\" ";
            EXPECT_NE(svg.image.find(path), std::string::npos) << layer;
            EXPECT_EQ(svg.image.find(path, svg.image.find(path) + 1), std::string::npos) << layer;
        }
        EXPECT_EQ(svg.image.substr(svg.image.size() - 7), "</svg>\n");
    }
}

// The title's text element, in the SVG of a graph with that title.
std::string title_element(const std::string& title) {
    GraphStyle s;
    s.title = title;
    const RenderOutcome svg = render_svg(day_request(), varied_columns(400), s);
    EXPECT_EQ(svg.status, RenderOutcome::kRendered);
    const std::size_t group = svg.image.find("<g class=\"title\"");
    if (group == std::string::npos) return "";
    const std::size_t start = svg.image.find("<text", group);
    return svg.image.substr(start, svg.image.find("</text>", start) + 7 - start);
}

TEST(SvgWriter, TextIsUtf8AsGivenCentredOnItsGlyphs) {
    struct Case {
        std::string title;
        std::string element;
        const char* why;
    } const cases[] = {
        {"Traffic", "<text x=\"250\" y=\"15\">Traffic</text>", "centred on the 500-pixel canvas"},
        {"pört7 – café", "<text x=\"250\" y=\"15\">pört7 – café</text>", "UTF-8 as given"},
        {"Κίνηση · Трафик · 流量 · תעבורה · حركة",
         "<text x=\"250\" y=\"15\">Κίνηση · Трафик · 流量 · תעבורה · حركة</text>",
         "Greek, Cyrillic, CJK and right-to-left scripts as given"},
        {"a<b & c>d", "<text x=\"250\" y=\"15\">a&lt;b &amp; c&gt;d</text>", "markup escaped"},
        {"C:\\temp \\x41", "<text x=\"250\" y=\"15\">C:\\temp \\\\x41</text>",
         "a backslash as itself, doubled only before what reads as an escape"},
        {"bad \xff byte", "<text x=\"250\" y=\"15\">bad \\xff byte</text>", "no UTF-8: \\xNN"},
        {"tab\tline\nend\x7f", "<text x=\"250\" y=\"15\">tab␉line␊end␡</text>",
         "control characters as their control pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(title_element(c.title), c.element);
    }
}

TEST(SvgWriter, LegendIsUprightOnItsGlyphs) {
    GraphStyle s;
    s.legends = default_legends(1);
    const RenderOutcome svg = render_svg(day_request(), varied_columns(400), s);
    // "Bits per Second", 15 characters upright from (8, ypos((100 - 90) / 2) = 109):
    // baseline column 8 + 11, centred 45 rows above row 110.
    EXPECT_NE(svg.image.find("<text transform=\"rotate(-90 19 65)\" x=\"19\" y=\"65\">Bits per Second</text>"),
              std::string::npos);
}

// A title of a megabyte is cut to the canvas as the PNG cuts it: the
// inset of 8 on each side leaves 484 pixels, 80 characters, centred.
TEST(SvgWriter, AHugeTitleIsCutToTheCanvas) {
    const std::string element = title_element(std::string(1 << 20, 'x'));
    EXPECT_EQ(element, "<text x=\"250\" y=\"15\">" + std::string(80, 'x') + "</text>");
    GraphStyle s;
    s.title = std::string(1 << 20, 'x');
    EXPECT_LT(render_svg(day_request(), varied_columns(400), s).image.size(), std::size_t{100000});
}

TEST(SvgWriter, ACanvasOfNoSizeIsNotMade) {
    GraphRequest r = day_request();
    r.yscale = -1;
    const RenderOutcome svg = render_svg(r, varied_columns(4), GraphStyle{});
    EXPECT_EQ(svg.status, RenderOutcome::kCannotMake);
    EXPECT_EQ(base::step_name(svg.failure.step), base::step_name(base::Step::kCreate));
    EXPECT_EQ(svg.failure.error, EINVAL);
    EXPECT_TRUE(svg.image.empty());
}

}  // namespace
}  // namespace korvel::graph
