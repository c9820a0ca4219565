// The strokes of a korvel SVG path read back as pixels: the path data
// ("M81.5 84v31m1-3v34…", moves then runs down or across, one pixel wide)
// as the first pixel and length of each run. Shared by the SVG writer's
// test and the tests of the binary's SVG graphs.
#pragma once

#include <cstdlib>
#include <string>

namespace korvel::testing {

// Calls f(x, y, length, down) for each run of `d`: (x, y) its first pixel,
// down a column or along a row. False when the data has a command a
// korvel path never holds.
template <typename F>
bool for_each_stroke(const std::string& d, F&& f) {
    double x = 0, y = 0;
    std::size_t i = 0;
    const auto number = [&] {
        char* end = nullptr;
        const double v = std::strtod(d.c_str() + i, &end);
        i = static_cast<std::size_t>(end - d.c_str());
        if (i < d.size() && d[i] == ' ') ++i;
        return v;
    };
    while (i < d.size()) {
        const char command = d[i++];
        if (command == 'M' || command == 'm') {
            const double dx = number();
            const double dy = number();
            x = command == 'M' ? dx : x + dx;
            y = command == 'M' ? dy : y + dy;
            continue;
        }
        if (command != 'v' && command != 'h') return false;
        const double length = number();
        const bool down = command == 'v';
        // A stroke one wide along the middle of a pixel column or row.
        f(static_cast<int>(down ? x - 0.5 : x), static_cast<int>(down ? y : y - 0.5),
          static_cast<int>(length), down);
        (down ? y : x) += length;
    }
    return true;
}

// The data of the first path of class `name` in a korvel SVG; "" for none.
inline std::string path_data(const std::string& svg, const std::string& name) {
    const std::string head = "<path class=\"" + name + "\" d=\"";
    const std::size_t path = svg.find(head);
    if (path == std::string::npos) return "";
    const std::size_t start = path + head.size();
    return svg.substr(start, svg.find('"', start) - start);
}

}  // namespace korvel::testing
