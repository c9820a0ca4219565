// The log text byte for byte: line 1 and the rows, and every number as
// printf writes it. Putting the text in place is the store's, tested
// there (tests/store/log_replacement_test.cpp).
#include "log/log_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "number_text.h"

namespace korvel::log {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct FormatCase {
    const char* why;
    int64_t time;
    std::string in, out;
    std::vector<Row> rows;
    std::string text;
};

const FormatCase kFormats[] = {
    {"line 1 only: time and the raw texts as given", 1000000200, "+0123", "-5", {},
     "1000000200 +0123 -5\n"},
    {"rows: time in out in_peak out_peak", 1000000200, "1", "2",
     {{1000000200, 10, 20, 30, 40}, {1000000000, 0, 0, 0, 0}},
     "1000000200 1 2\n1000000200 10 20 30 40\n1000000000 0 0 0 0\n"},
    {"time 0 and 2^31 - 1, the ends of the 32-bit range", 2147483647, "0", "0",
     {{2147483647, 1, 1, 1, 1}, {0, 0, 0, 0, 0}},
     "2147483647 0 0\n2147483647 1 1 1 1\n0 0 0 0 0\n"},
    {"2^31 and beyond: plain decimal, no 32-bit wrap", 2147483648, "0", "0",
     {{4102444800, 1, 1, 1, 1}}, "2147483648 0 0\n4102444800 1 1 1 1\n"},
    {"negative times and the int64 limits, signed", -5, "0", "0",
     {{-300, kMin, kMax, -1, kMax}},
     "-5 0 0\n-300 -9223372036854775808 9223372036854775807 -1 9223372036854775807\n"},
};

TEST(LogWriter, Format) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(format_log(c.time, c.in, c.out, c.rows), c.text);
    }
}

// Numbers as printf writes them: each side of every power of ten, with and
// without a sign, the int64 limits, and a spread of values between.
TEST(LogWriter, NumbersAsPrintfWritesThem) {
    std::vector<int64_t> values = {0, kMin, kMin + 1, kMax, kMax - 1};
    for (int64_t p = 1; p <= kMax / 10; p *= 10) {
        for (const int64_t v : {p - 1, p, p + 1, 10 * p - 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (uint64_t x = 1; x <= UINT64_MAX / 3; x *= 3) values.push_back(static_cast<int64_t>(x));
    for (const int64_t v : values) {
        char printed[32];
        std::snprintf(printed, sizeof printed, "%lld", static_cast<long long>(v));
        std::string appended;
        append_int(appended, v);
        EXPECT_EQ(appended, printed);
    }
}

}  // namespace
}  // namespace korvel::log
