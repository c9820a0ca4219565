// The row scanners against a reference: five strtoll conversions in a row,
// which read numbers the way the log's rows always have been read. The
// one-pass scanner for rows as the tool writes them must agree wherever it
// answers at all, and answer for every row the tool writes.
#include "log_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvel::log {
namespace {

// Up to five numbers by strtoll, stopping at the first that is not one.
std::vector<int64_t> reference(const std::string& line) {
    std::vector<int64_t> out;
    const char* p = line.c_str();
    while (out.size() < kRowNumbers) {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) break;
        out.push_back(v);
        p = end;
    }
    return out;
}

std::vector<int64_t> scanned(const std::string& line) {
    int64_t v[kRowNumbers] = {};
    const int n = scan_row(line, v);
    return std::vector<int64_t>(v, v + n);
}

struct ScanCase {
    const char* line;
    bool written;  // as the tool writes a row: the one-pass scanner answers
};

TEST(LogScan, BothScannersReadRowsAsStrtollWould) {
    const ScanCase cases[] = {
        {"1000000000 302180 157258 351825 232483", true},
        {"-5 -0 0 -922337203685477580 7", true},
        {"-5 -0 0 -9223372036854775807 7", false},       // 19 digits, though it fits
        {"123456789012345678 1 2 3 4", true},            // 18 digits: still one pass
        {"1234567890123456789 1 2 3 4", false},          // 19: may not fit
        {"9223372036854775808 1 2 3 4", false},          // saturates
        {"-99999999999999999999 1 2 3 4", false},
        {"0000000000000000000001 1 2 3 4", false},       // leading zeros, long
        {"1 2 3 4 5 6", false},                          // a sixth field
        {"1 2 3 4", false},
        {"1  2 3 4 5", false},                           // two blanks
        {" 1 2 3 4 5", false},
        {"1 2 3 4 5 ", false},
        {"+1 2 3 4 5", false},
        {"1 2 3 4 5\r", false},
        {"1\t2 3 4 5", false},
        {"1 2 3 4x", false},
        {"- 1 2 3 4", false},
        {"", false},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        EXPECT_EQ(scanned(line), reference(line));
        const std::string with_newline = line + "\n";
        int64_t v[kRowNumbers] = {};
        const bool one_pass = scan_written_row(std::string_view(with_newline).substr(0, line.size()), v);
        EXPECT_EQ(one_pass, c.written);
        if (one_pass) {
            EXPECT_EQ(std::vector<int64_t>(v, v + kRowNumbers), reference(line));
        }
    }
}

// Every row shape the writer makes, numbers of every width from 1 to 18
// digits with and without a sign, in every field.
TEST(LogScan, TheOnePassScannerTakesEveryWrittenRow) {
    int64_t magnitude = 0;
    for (int digits = 1; digits <= 18; ++digits) {
        magnitude = magnitude * 10 + digits % 10;
        for (int field = 0; field < kRowNumbers; ++field) {
            for (const int64_t value : {magnitude, -magnitude}) {
                std::string line;
                for (int i = 0; i < kRowNumbers; ++i) {
                    line += (i ? " " : "") + std::to_string(i == field ? value : i * 7);
                }
                SCOPED_TRACE(line);
                const std::string with_newline = line + "\n";
                int64_t v[kRowNumbers] = {};
                ASSERT_TRUE(scan_written_row(std::string_view(with_newline).substr(0, line.size()), v));
                EXPECT_EQ(std::vector<int64_t>(v, v + kRowNumbers), reference(line));
                EXPECT_EQ(scanned(line), reference(line));
            }
        }
    }
}

}  // namespace
}  // namespace korvel::log
