// Built on strtoll and strtod, whose lenient prefix reading is exactly the
// command language's; the process never sets a locale, so "." is the point.
#include "korvel/numbers.h"

#include <cstdlib>
#include <limits>

namespace korvel {

int64_t read_long(const std::string& word) {
    return static_cast<int64_t>(std::strtoll(word.c_str(), nullptr, 10));
}

int32_t read_int(const std::string& word) {
    const int64_t v = read_long(word);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

double read_real(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

}  // namespace korvel
