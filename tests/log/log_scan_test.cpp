// The row scanners against a reference: five strtoll conversions in a row,
// which read numbers the way the log's rows always have been read. The
// one-pass scanner for rows as the tool writes them must agree wherever it
// answers at all, answer for every row the tool writes and for no other
// text, and never read past the padding that ends its text.
#include "log_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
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

// The one-pass scanner on `line` and its newline, padded as it requires:
// the five numbers, or nothing when it does not take the line. It must take
// all of the line when it takes it.
std::optional<std::vector<int64_t>> scanned_written(const std::string& line) {
    const std::string text = line + "\n" + std::string(kScanPadding, '\0');
    int64_t v[kRowNumbers] = {};
    const char* end = scan_written_row(text.data(), v);
    if (end == nullptr) return std::nullopt;
    EXPECT_EQ(end, text.data() + line.size() + 1);
    return std::vector<int64_t>(v, v + kRowNumbers);
}

// The five numbers as the writer writes a row's line.
std::string as_written(const std::vector<int64_t>& v) {
    std::string line;
    for (const int64_t x : v) line += (line.empty() ? "" : " ") + std::to_string(x);
    return line;
}

struct ScanCase {
    const char* line;
    bool written;  // as the tool writes a row: the one-pass scanner answers
};

TEST(LogScan, BothScannersReadRowsAsStrtollWould) {
    const ScanCase cases[] = {
        {"1000000000 302180 157258 351825 232483", true},
        {"-5 0 -7 -922337203685477580 7", true},
        {"-5 -0 0 1 7", false},                          // "-0": the writer writes 0
        {"-5 00 0 1 7", false},                          // a leading zero
        {"0 0 0 0 0", true},
        {"0 0 0 0 07", false},
        {"123456789012345678 1 2 3 4", true},            // 18 digits
        {"1234567890123456789 1 2 3 4", true},           // 19 digits, within int64
        {"9223372036854775807 -9223372036854775808 0 0 0", true},  // the limits exactly
        {"9223372036854775808 1 2 3 4", false},          // one past: saturates
        {"1 -9223372036854775809 2 3 4", false},
        {"9999999999999999999 1 2 3 4", false},          // 19 digits, beyond int64
        {"12345678901234567890 1 2 3 4", false},         // 20 digits
        {"-99999999999999999999 1 2 3 4", false},
        {"123456781234567812345678 1 2 3 4", false},     // three blocks of eight
        {"12345678 87654321 1234567812345678 2 3", true},  // whole blocks of eight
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
        {"1 2 3 4 5x", false},
        {"1 2 3 4 :", false},                            // ':' and '/' border the digits
        {"1 2 3 4 /", false},
        {"1 2 3 4 5\xb5", false},
        {"- 1 2 3 4", false},
        {"--1 2 3 4 5", false},
        {"", false},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        EXPECT_EQ(scanned(line), reference(line));
        const std::optional<std::vector<int64_t>> one_pass = scanned_written(line);
        EXPECT_EQ(one_pass.has_value(), c.written);
        if (one_pass) {
            EXPECT_EQ(*one_pass, reference(line));
            EXPECT_EQ(as_written(*one_pass), line);
        }
    }
}

// A line cut anywhere, its cut followed by the padding and nothing else,
// is never taken: the scanner reads no further than the first zero byte.
TEST(LogScan, TheOnePassScannerStopsAtThePadding) {
    const std::string line = "1000000000 12345678 -9223372036854775808 123 4\n";
    for (std::size_t length = 0; length < line.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string text = line.substr(0, length) + std::string(kScanPadding, '\0');
        int64_t v[kRowNumbers] = {};
        EXPECT_EQ(scan_written_row(text.data(), v), nullptr);
    }
}

// Every row shape the writer makes, numbers of every width from 1 to 19
// digits with and without a sign, in every field.
TEST(LogScan, TheOnePassScannerTakesEveryWrittenRow) {
    int64_t magnitude = 0;
    for (int digits = 1; digits <= 19; ++digits) {
        magnitude = magnitude * 10 + digits % 10;
        for (int field = 0; field < kRowNumbers; ++field) {
            for (const int64_t value : {magnitude, -magnitude}) {
                std::vector<int64_t> v;
                for (int i = 0; i < kRowNumbers; ++i) v.push_back(i == field ? value : i * 7);
                const std::string line = as_written(v);
                SCOPED_TRACE(line);
                EXPECT_EQ(scanned_written(line), v);
                EXPECT_EQ(scanned(line), reference(line));
            }
        }
    }
}

}  // namespace
}  // namespace korvel::log
