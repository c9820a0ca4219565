// The graph words through the binary, read off the PNGs (decoded) and the
// SVGs (their texts and paths, and rsvg-convert's drawing of them): the 95th
// percentile's line and key value against a nearest rank of this test's
// own, in all four modes, over day, week, month and year spans, odd column
// counts and steps, a span with holes, a young and a fresh history; the
// key's totals against the sum of the rows shown; a theme's colours and the
// time stamp at their places.
//
// The oracle reads the log file as text and cuts the span into five-minute
// slots (every row and span boundary here is a multiple of 300 seconds),
// each with the rates of the data row that covers it: every row but the
// oldest, whose start the log does not hold, and the all-zero rows a young
// history ends with. The 95th is the slots' values sorted, at rank
// ceil(95 n / 100); the totals the slots' rates times 300.
#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/quantity_text.h"
#include "korvel_run.h"
#include "long_history.h"
#include "png_image.h"
#include "png_text.h"
#include "program_run.h"
#include "svg_path.h"

namespace korvel {
namespace {

using testing::LogFile;
using testing::PngImage;
using testing::Result;
using testing::RGB;
using testing::TempDir;

constexpr int64_t kNewest = 1766577600;  // 2025-12-24 12:00 UTC: the busy log's newest row
constexpr int64_t kSlot = 300;
constexpr RGB kPercentile{255, 128, 0};
// Configured maxima of 10^6 bytes a second over 4 ticks put the top edge at
// exactly 10^6 (250 k a tick), above every column and every 95th of these
// logs: a value v is then at row trunc(114 - v / 10^4).
constexpr int64_t kTopValue = 1'000'000;

enum class Mode { kIn, kOut, kMax, kSum };
constexpr struct {
    Mode mode;
    const char* word;
} kModes[] = {{Mode::kIn, "in"}, {Mode::kOut, "out"}, {Mode::kMax, "max"}, {Mode::kSum, "sum"}};

int64_t rate_of(const testing::LogRow& row, Mode mode) {
    switch (mode) {
        case Mode::kIn: return row.in;
        case Mode::kOut: return row.out;
        case Mode::kMax: return std::max(row.in, row.out);
        case Mode::kSum: return row.in + row.out;
    }
    return 0;
}

// The end of a graph's newest column: the run's time rounded down by its kind.
int64_t newest_column_end(int64_t now, int64_t step) {
    const int64_t base = step > 7200 ? 86400 : step > 1800 ? 7200 : step > 300 ? 1800 : 300;
    return now / base * base;
}

// The data rows' slots of the span (start, end], newest first: one row each.
std::vector<const testing::LogRow*> slots(const LogFile& log, int64_t start, int64_t end) {
    std::size_t data = log.rows.size();
    while (data > 0) {
        const testing::LogRow& r = log.rows[data - 1];
        if (r.in != 0 || r.out != 0 || r.in_peak != 0 || r.out_peak != 0) break;
        --data;
    }
    data = std::min(data, log.rows.empty() ? 0 : log.rows.size() - 1);
    std::vector<const testing::LogRow*> covered;
    std::size_t i = 0;
    for (int64_t slot_end = end; slot_end > start; slot_end -= kSlot) {
        while (i < data && log.rows[i + 1].time >= slot_end) ++i;  // the row whose interval holds it
        if (i < data && log.rows[i].time >= slot_end) covered.push_back(&log.rows[i]);
    }
    return covered;
}

std::optional<int64_t> nearest_rank_95(const std::vector<const testing::LogRow*>& covered,
                                       Mode mode) {
    if (covered.empty()) return std::nullopt;
    std::vector<int64_t> values;
    for (const testing::LogRow* r : covered) values.push_back(rate_of(*r, mode));
    std::sort(values.begin(), values.end());
    const std::size_t rank = (95 * values.size() + 99) / 100;
    return values[rank - 1];
}

// The texts of the SVG's groups of class `name`, XML's three escapes undone.
std::vector<std::string> svg_texts(const std::string& svg, const std::string& name) {
    std::vector<std::string> texts;
    const std::string head = "<g class=\"" + name + "\"";
    for (std::size_t g = svg.find(head); g != std::string::npos; g = svg.find(head, g + 1)) {
        const std::size_t end = svg.find("</g>", g);
        for (std::size_t t = svg.find("<text", g); t < end; t = svg.find("<text", t + 1)) {
            const std::size_t from = svg.find('>', t) + 1;
            std::string text = svg.substr(from, svg.find("</text>", from) - from);
            for (const auto& [escaped, plain] :
                 {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}}) {
                for (std::size_t at = text.find(escaped); at != std::string::npos;
                     at = text.find(escaped, at + 1)) {
                    text.replace(at, std::string(escaped).size(), plain);
                }
            }
            texts.push_back(text);
        }
    }
    return texts;
}

// Whether the texts, in order with a blank between, hold `text`: a text
// the key broke over several lines too.
bool holds(const std::vector<std::string>& texts, const std::string& text) {
    std::string joined;
    for (const std::string& t : texts) joined += t + " ";
    return joined.find(text + " ") != std::string::npos;
}

// Rows of the PNG holding the 95th's colour between the data area's top
// edge and the bottom of the time labels.
std::vector<int> percentile_rows(const PngImage& png, int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) {
        if (png.count(0, y, gdImageSX(png.im) - 1, y, kPercentile) > 0) rows.push_back(y);
    }
    return rows;
}

struct Span {
    const char* why;
    std::string log;  // "": a fresh history, no file
    int64_t now;
    int32_t columns, step;
    bool growright = false;
};

// The busy log with runs of rows taken out, so that one row covers hours or
// days: the seconds of the span still each counted once, from that row.
std::string log_with_holes() {
    std::vector<std::string> lines;
    const std::string text = testing::long_history_text(kNewest);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool hole = (i > 40 && i < 130) || (i > 300 && i < 420) || (i > 800 && i < 860) ||
                          (i > 2000 && i < 2100);
        if (!hole) kept += lines[i] + "\n";
    }
    return kept;
}

// A history that began 150 rows ago: its older rows hold zeros.
std::string young_log() {
    LogFile log = testing::read_log_text(testing::long_history_text(kNewest));
    std::string text = std::to_string(kNewest) + " 1234567890123 987654321098\n";
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        testing::LogRow r = log.rows[i];
        if (i >= 150) r = {r.time, 0, 0, 0, 0};
        text += std::to_string(r.time) + " " + std::to_string(r.in) + " " + std::to_string(r.out) +
                " " + std::to_string(r.in_peak) + " " + std::to_string(r.out_peak) + "\n";
    }
    return text;
}

std::vector<Span> spans() {
    const std::string busy = testing::long_history_text(kNewest);
    const std::string holes = log_with_holes();
    return {
        {"a day graph", busy, kNewest, 400, 300},
        {"a week graph: the five-minute rows of two days, then 30-minute ones", busy, kNewest, 400,
         1800},
        {"a month graph, into the 2-hour rows", busy, kNewest, 400, 7200},
        {"a year graph, into the daily rows", busy, kNewest, 400, 86400},
        {"137 columns", busy, kNewest + 1234, 137, 300},
        {"333 columns of 600 s, the newest ending on the half hour", busy, kNewest + 2000, 333, 600},
        {"251 columns of an hour, the newest ending on two hours", busy, kNewest + 5000, 251, 3600},
        {"900 days: back past the history's beginning", busy, kNewest, 900, 86400},
        {"a day graph, growright", busy, kNewest, 400, 300, true},
        {"a week with holes in the rows", holes, kNewest, 400, 1800},
        {"a year with holes in the rows", holes, kNewest, 400, 86400},
        {"a young history's month: the zeros before it began hold no seconds", young_log(), kNewest,
         400, 7200},
        {"a target that stopped sending a day and a half ago", busy, kNewest + 130000, 400, 1800},
        {"a fresh history", "", kNewest, 400, 300},
    };
}

std::vector<std::string> graph_run(const TempDir& dir, const Span& s, const std::string& file,
                                   const std::vector<std::string>& before) {
    std::vector<std::string> words{dir.path, "target", std::to_string(s.now)};
    words.insert(words.end(), before.begin(), before.end());
    const std::vector<std::string> graph{
        "i",   file, std::to_string(kTopValue), std::to_string(kTopValue), std::to_string(s.columns),
        "100", "1",  "1", s.growright ? "1" : "0", std::to_string(s.step), "0", "4", "1"};
    words.insert(words.end(), graph.begin(), graph.end());
    return words;
}

const base::UnitPrefixes kPrefixes{};

// For every span and mode: the key's "95th: ..." is the oracle's value, and
// its dashed line lies at that value's row, in the PNG and in the SVG (one
// row of dashes 5 pixels long, the data area's width in all); with no data
// in the span the key says so and there is no line. The summary lines are
// those of the graph without the words.
TEST(GraphWords, PercentileLineAndValueAreTheNearestRank) {
    for (const Span& s : spans()) {
        SCOPED_TRACE(s.why);
        const int64_t end = newest_column_end(s.now, s.step);
        const LogFile log = testing::read_log_text(s.log);
        const std::vector<const testing::LogRow*> covered =
            slots(log, end - int64_t{s.columns} * s.step, end);
        const Result plain = [&] {
            TempDir dir;
            if (!s.log.empty()) testing::write_file(dir.file("target.log"), s.log);
            return testing::run_korvel(graph_run(dir, s, "g.png", {}));
        }();
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const auto& m : kModes) {
            SCOPED_TRACE(m.word);
            TempDir dir;
            if (!s.log.empty()) testing::write_file(dir.file("target.log"), s.log);
            const std::optional<int64_t> p95 = nearest_rank_95(covered, m.mode);
            const std::vector<std::string> words{"P", m.word};
            const Result png_run = testing::run_korvel(graph_run(dir, s, "g.png", words));
            const Result svg_run = testing::run_korvel(graph_run(dir, s, "g.svg", words));
            ASSERT_EQ(png_run.status, 0) << png_run.err;
            ASSERT_EQ(svg_run.status, 0) << svg_run.err;
            EXPECT_EQ(png_run.out, plain.out) << "the summary lines stay as they are";
            EXPECT_EQ(svg_run.out, plain.out);

            const std::string svg = testing::read_file(dir.file("g.svg"));
            const std::string key =
                p95 ? base::percentile_key_text(*p95, false, kPrefixes) : "95th: no data";
            EXPECT_TRUE(holds(svg_texts(svg, "key"), key)) << key;
            const PngImage png(dir.file("g.png"));
            ASSERT_NE(png.im, nullptr);
            // The key's one line, 16 rows under the 135 of the graph.
            ASSERT_EQ(gdImageSY(png.im), 151);
            testing::expect_text(png, 92, 135, key, RGB{0, 0, 0});
            EXPECT_EQ(png.count(81, 138, 87, 144, kPercentile), 49) << "the key's square";

            const std::vector<int> rows = percentile_rows(png, 0, 134);
            const std::string dashes = testing::path_data(svg, "percentile");
            if (!p95) {
                EXPECT_TRUE(rows.empty());
                EXPECT_EQ(dashes, "");
                continue;
            }
            const int row = static_cast<int>(114 - static_cast<double>(*p95) / kTopValue * 100);
            EXPECT_EQ(rows, std::vector<int>{row}) << *p95;
            const int width = s.columns + 1;  // columns 81 to 81 + maxx
            const int drawn = width / 8 * 5 + std::min(width % 8, 5);
            EXPECT_EQ(png.count(0, row, gdImageSX(png.im) - 1, row, kPercentile), drawn);
            int svg_pixels = 0;
            EXPECT_TRUE(testing::for_each_stroke(dashes, [&](int x, int y, int length, bool down) {
                EXPECT_TRUE(!down || length == 1) << "across, or one pixel";
                EXPECT_EQ(y, row);
                EXPECT_EQ((x - 81) % 8, 0) << x;
                svg_pixels += length;
            }));
            EXPECT_EQ(svg_pixels, drawn);
        }
    }
}

// With the axis following the data alone (maxima 0), the sum's 95th lies
// above every column of in or out: the axis reaches it, and the line sits
// where the axis numbers put its value.
TEST(GraphWords, TheAxisReachesThePercentile) {
    TempDir dir;
    const std::string text = testing::long_history_text(kNewest);
    testing::write_file(dir.file("target.log"), text);
    const LogFile log = testing::read_log_text(text);
    const int64_t p95 = *nearest_rank_95(slots(log, kNewest - 400 * 300, kNewest), Mode::kSum);
    int64_t highest = 0;  // of the day's columns, in or out: one five-minute row each
    for (const testing::LogRow* r : slots(log, kNewest - 400 * 300, kNewest)) {
        highest = std::max({highest, r->in, r->out});
    }
    ASSERT_GT(p95, highest) << "the case needs a 95th above every column";
    const std::vector<std::string> words{dir.path, "target", std::to_string(kNewest), "P", "sum",
                                         "i", "g.svg", "0", "0", "400", "100", "1", "1", "0",
                                         "300", "0", "4", "1"};
    const Result r = testing::run_korvel(words);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = testing::read_file(dir.file("g.svg"));
    // The top tick's number, "%6.1f k": the axis's value at the top edge.
    const std::vector<std::string> axis = svg_texts(svg, "axis");
    ASSERT_EQ(axis.size(), 5u);
    ASSERT_EQ(axis.back().substr(axis.back().size() - 2), " k") << axis.back();
    const double top = std::stod(axis.back()) * 1000;
    EXPECT_GE(top, static_cast<double>(p95));
    const int row = static_cast<int>(114 - static_cast<double>(p95) / top * 100);
    EXPECT_GE(row, 14);
    bool read = testing::for_each_stroke(testing::path_data(svg, "percentile"),
                                         [&](int, int y, int, bool) { EXPECT_EQ(y, row); });
    EXPECT_TRUE(read);
}

// V: the key's totals are the bytes of the rows the span shows, in bytes
// or, with bits, in bits; graphs without V keep their key.
TEST(GraphWords, TotalsAreTheSumOfTheRowsShown) {
    for (const Span& s : spans()) {
        SCOPED_TRACE(s.why);
        const int64_t end = newest_column_end(s.now, s.step);
        const LogFile log = testing::read_log_text(s.log);
        int64_t in = 0, out = 0;
        for (const testing::LogRow* r : slots(log, end - int64_t{s.columns} * s.step, end)) {
            in += r->in * kSlot;
            out += r->out * kSlot;
        }
        TempDir dir;
        if (!s.log.empty()) testing::write_file(dir.file("target.log"), s.log);
        const Result r = testing::run_korvel(graph_run(dir, s, "g.svg", {"V", "Y"}));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> key = svg_texts(testing::read_file(dir.file("g.svg")), "key");
        EXPECT_TRUE(holds(key, base::totals_key_text(in, out, false, kPrefixes)))
            << base::totals_key_text(in, out, false, kPrefixes) << " in " << ::testing::PrintToString(key);
    }
    // In bits, as the graph's bits word shows its values: times 8.
    TempDir dir;
    testing::write_file(dir.file("target.log"), testing::long_history_text(kNewest));
    const LogFile log = testing::read_log_text(testing::long_history_text(kNewest));
    int64_t in = 0, out = 0;
    for (const testing::LogRow* r : slots(log, kNewest - 400 * 300, kNewest)) {
        in += r->in * kSlot;
        out += r->out * kSlot;
    }
    const Result r = testing::run_korvel({dir.path, "target", std::to_string(kNewest), "V", "p",
                                          "g.svg", "0", "0", "400", "100", "1", "1", "0", "300",
                                          "1", "4", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(svg_texts(testing::read_file(dir.file("g.svg")), "key"),
              std::vector<std::string>{base::totals_key_text(in, out, true, kPrefixes)});
}

// A dark theme and the stamp, Berlin's 14:55 on New Year's Day 2026 for a
// log whose newest sample is 14:50: each colour at its place in the PNG,
// and in the SVG as its document gives it and as rsvg-convert draws it.
TEST(GraphWords, ThemeAndStampAtTheirPlaces) {
    constexpr int64_t kSample = 1767275400;  // 13:50 UTC
    constexpr int64_t kNow = kSample + 300;
    const RGB night{30, 30, 30}, frame{160, 160, 160}, grid{90, 90, 90}, text{224, 224, 224};
    const std::string stamp = "drawn 2026-01-01 14:55 CET, newest sample 14:50";
    TempDir dir;
    testing::write_file(dir.file("target.log"), testing::long_history_text(kSample));
    for (const char* file : {"g.png", "g.svg"}) {
        const Result r = testing::run_korvel(
            {dir.path, "target", std::to_string(kNow), "G", "#1e1e1e", "#A0A0A0", "#5a5a5a",
             "#e0e0e0", "D", "-a", "i", file, "1000000", "1000000", "400", "100", "1", "1", "0",
             "300", "0", "4", "1"},
            {{"TZ", "Europe/Berlin"}});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const PngImage png(dir.file("g.png"));
    ASSERT_NE(png.im, nullptr);
    ASSERT_EQ(gdImageSY(png.im), 151);
    const struct {
        int x, y;
        RGB colour;
        const char* what;
    } places[] = {
        {2, 2, night, "the background"},
        {0, 0, {23, 23, 23}, "the border's light edge, 30 x 194 / 245"},
        {499, 150, {12, 12, 12}, "its dark edge, 30 x 100 / 245"},
        {481, 70, frame, "the frame's right side"},
        {79, 64, frame, "a tick"},
    };
    for (const auto& p : places) EXPECT_EQ(png.at(p.x, p.y), p.colour) << p.what;
    EXPECT_GE(png.count(83, 64, 479, 64, grid), 130) << "the dotted grid line at v = 50";
    testing::expect_text(png, 23, 108, "   0.0 k", text);
    testing::expect_text(png, 81, 135, stamp, text);

    const std::string svg = testing::read_file(dir.file("g.svg"));
    EXPECT_NE(svg.find("<rect width=\"100%\" height=\"100%\" fill=\"#1e1e1e\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<path class=\"frame\" d=\""), std::string::npos);
    EXPECT_NE(svg.find("stroke=\"#a0a0a0\"/>"), std::string::npos) << "the frame's colour";
    EXPECT_NE(svg.find("stroke=\"#5a5a5a\" stroke-dasharray=\"1 2\"/>"), std::string::npos)
        << "the grid's dotted lines";
    EXPECT_NE(svg.find("<g class=\"key\" fill=\"#e0e0e0\""), std::string::npos);
    EXPECT_EQ(svg_texts(svg, "key"), std::vector<std::string>{stamp});

    KORVEL_NEED_TOOL(rsvg, "rsvg-convert");
    const Result drawn = testing::run_program(
        {rsvg, "-w", "500", "-h", "151", "-o", dir.file("rsvg.png"), dir.file("g.svg")});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const testing::DrawnColours theirs(dir.file("rsvg.png"));
    ASSERT_NE(theirs.im, nullptr);
    for (const auto& p : places) EXPECT_EQ(theirs.at(p.x, p.y), p.colour) << p.what;
    int light = 0;  // the stamp's glyphs, in the text's colour or near it where smoothed
    for (int y = 135; y < 148; ++y) {
        for (int x = 81; x < 81 + 6 * static_cast<int>(stamp.size()); ++x) light += theirs.at(x, y)[0] > 128;
    }
    EXPECT_GT(light, 100) << "rsvg-convert draws the stamp light on the night";
}

}  // namespace
}  // namespace korvel
