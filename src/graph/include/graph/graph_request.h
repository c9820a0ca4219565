// One graph command's request: the twelve words after the command letter,
// converted and named for what they mean, whether peaks are drawn, the
// kind of image its file's name asks for, and the zone its time stamp is
// told in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::graph {

// More tick intervals than this count as this many: each costs a line and a
// text, and no axis of a sane height shows more.
constexpr int32_t kMaxTickIntervals = 10'000;

enum class ImageFormat { kPng, kSvg };

// The image a file's name asks for: SVG for a name ending in ".svg", else PNG.
inline ImageFormat image_format_of(std::string_view file) {
    constexpr std::string_view kSvgSuffix = ".svg";
    const bool svg = file.size() >= kSvgSuffix.size() &&
                     file.substr(file.size() - kSvgSuffix.size()) == kSvgSuffix;
    return svg ? ImageFormat::kSvg : ImageFormat::kPng;
}

struct GraphRequest {
    std::string file;                  // the image to write
    ImageFormat format = ImageFormat::kPng;
    int64_t maxvi = 0;                 // configured maxima of in and out, in the log's unit
    int64_t maxvo = 0;
    int32_t columns = 0;               // maxx: one interval of history each
    int32_t data_height = 0;           // maxy: of the data area, in value units
    double xscale = 1;                 // pixels per column
    double yscale = 1;                 // pixels per value unit
    bool newest_at_right = false;      // growright, any non-zero word
    int32_t seconds_per_column = 300;  // step
    int32_t bits = 0;                  // non-zero: values shown multiplied by 8
    int32_t tick_intervals = 4;        // ytics: of the vertical axis
    double tick_factor = 1;            // yticsf: of the axis numbers
    bool peaks = false;                // p: maxima from the stored peaks, peak lines drawn
    std::string zone;                  // the run's time zone, for a stamp (D) alone
};

// The tick intervals a request gets: at most kMaxTickIntervals.
inline int32_t tick_intervals(const GraphRequest& r) {
    return std::min(r.tick_intervals, kMaxTickIntervals);
}

}  // namespace korvel::graph
