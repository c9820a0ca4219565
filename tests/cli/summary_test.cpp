// The summary lines through the binary, on small hand-made logs: which
// columns count in the averages, bits, peaks against means, truncated maxima
// against rounded averages, the column grid, and the allocation failure.
// Rows are 300 s apart and newest first, ending at kT (a multiple of 300).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_run.h"
#include "child_process.h"
#include "sanitizer.h"

namespace korvel::graph {
namespace {

using testing::Result;
using testing::TempDir;

constexpr int64_t kT = 1000000200;

struct Row {
    int64_t time, in, out, inmax, outmax;
};

// `columns` rows 300 s apart; the first `filled` carry `v` in every field.
std::vector<Row> rows_300(int columns, int filled, int64_t v) {
    std::vector<Row> rows;
    for (int i = 0; i < columns; ++i) {
        const int64_t x = i < filled ? v : 0;
        rows.push_back({kT - 300 * i, x, x, x, x});
    }
    return rows;
}

void write_log(const TempDir& dir, const std::vector<Row>& rows) {
    std::string text = std::to_string(kT) + " 0 0\n";
    for (const Row& r : rows) {
        text += std::to_string(r.time) + " " + std::to_string(r.in) + " " +
                std::to_string(r.out) + " " + std::to_string(r.inmax) + " " +
                std::to_string(r.outmax) + "\n";
    }
    testing::write_file(dir.file("t.log"), text);
}

// One graph command: letter p (peaks) or i (means), no configured maxima,
// 100 pixels high, 4 ticks; `before` are words ahead of it (options).
Result graph(const TempDir& dir, const std::string& letter, int maxx, int step, int bits,
             const std::vector<std::string>& before = {}) {
    std::vector<std::string> words = {dir.path, "t", std::to_string(kT)};
    words.insert(words.end(), before.begin(), before.end());
    const std::vector<std::string> cmd = {letter, dir.file("g.png"), "0", "0",
                                          std::to_string(maxx), "100", "1", "1", "0",
                                          std::to_string(step), std::to_string(bits), "4", "1"};
    words.insert(words.end(), cmd.begin(), cmd.end());
    return testing::run_korvel(words);
}

std::string lines(const std::vector<int64_t>& v) {
    std::string s;
    for (int64_t x : v) s += std::to_string(x) + "\n";
    return s;
}

// Line order: max in, max out, average in, average out, current in, current
// out, average peak in, average peak out.
struct Case {
    const char* why;
    std::vector<Row> rows;
    std::string letter;
    int maxx, step, bits;
    std::vector<std::string> before;
    std::vector<int64_t> expected;
};

const std::vector<Row> kZeros = rows_300(20, 0, 0);
const std::vector<Row> kHalf = rows_300(20, 10, 100);

// 200 mean, 500 stored peak in every row (out zero).
std::vector<Row> mean_200_peak_500() {
    std::vector<Row> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({kT - 300 * i, 200, 0, 500, 0});
    return rows;
}

// The newest 300 s: 270 s of 101 and 30 s of 100, mean 100.9.
const std::vector<Row> kMean1009 = {
    {kT, 101, 0, 101, 0}, {kT - 270, 100, 0, 100, 0}, {kT - 300, 0, 0, 0, 0}};

// Rows in = 1000 x age; with step 301 the newest column ends at kT rounded
// down to 1800 (kT - 1200, the end of row 4) and takes 300 s of row 4 and
// 1 s of row 5: (300 x 4000 + 5000) / 301 = 4003.3.
std::vector<Row> aged_rows() {
    std::vector<Row> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({kT - 300 * i, 1000 * i, 0, 1000 * i, 0});
    return rows;
}

const Case kCases[] = {
    {"all zero, no -0: nothing valid, everything 0", kZeros, "p", 20, 300, 0, {},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"all zero with -0: every column counts, 0 / 20 is still 0", kZeros, "p", 20, 300, 0,
     {"-0"}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"half the columns 100: only they count, the averages are 100", kHalf, "p", 20, 300, 0, {},
     {100, 100, 100, 100, 100, 100, 100, 100}},
    {"the same with -0: 1000 / 20 = 50", kHalf, "p", 20, 300, 0, {"-0"},
     {100, 100, 50, 50, 100, 100, 50, 50}},
    {"bits: x 8 inside, / 8 when printed, same lines", kHalf, "p", 20, 300, 1, {"-0"},
     {100, 100, 50, 50, 100, 100, 50, 50}},
    {"peak 1: maximum from the stored peaks", mean_200_peak_500(), "p", 20, 300, 0, {},
     {500, 0, 200, 0, 200, 0, 500, 0}},
    {"peak 0: maximum from the means, the peak average is still 500", mean_200_peak_500(), "i",
     20, 300, 0, {}, {200, 0, 200, 0, 200, 0, 500, 0}},
    {"mean 100.9: the maximum truncates to 100, the current value rounds to 101", kMean1009,
     "i", 1, 300, 0, {}, {100, 0, 101, 0, 101, 0, 101, 0}},
    {"the same in bits: 807.2 truncates to 807, / 8 in integers is 100", kMean1009, "i", 1, 300,
     1, {}, {100, 0, 101, 0, 101, 0, 101, 0}},
    {"maxx 0: no column, all 0", kHalf, "p", 0, 300, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"maxx negative: no column either", kHalf, "p", -3, 300, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"step 301 is a week graph: the newest column ends on a multiple of 1800", aged_rows(), "i",
     1, 301, 0, {}, {4003, 0, 4003, 0, 4003, 0, 5000, 0}},
};

TEST(SummaryLines, ThroughTheBinary) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_log(dir, c.rows);
        const Result r = graph(dir, c.letter, c.maxx, c.step, c.bits, c.before);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, lines(c.expected));
        EXPECT_EQ(r.err, "");
    }
}

TEST(SummaryLines, ColumnStorageThatCannotBeHadFailsBeforeAnyLine) {
#ifdef KORVEL_ASAN
    GTEST_SKIP() << "AddressSanitizer aborts on a failed allocation instead of throwing";
#endif
    // The most columns a graph may have, in an address space too small for
    // their storage (some 80 MB) but large enough to load the log.
    TempDir dir, scratch;
    write_log(dir, kHalf);
    testing::ChildSetup setup;
    setup.address_space_limit = 48 << 20;
    const Result r = testing::run_child({dir.path, "t", std::to_string(kT), "p", dir.file("g.png"),
                                         "0", "0", "1000000", "100", "0.0001", "1", "0", "300",
                                         "0", "4", "1"},
                                        setup, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Korvel ERROR: Out of memory in graph creation\n");
}

TEST(SummaryLines, EachGraphCommandPrintsItsOwnBlock) {
    // A day graph of the half-filled log, then one with -0 set between them.
    TempDir dir;
    write_log(dir, kHalf);
    const std::vector<std::string> g = {dir.file("g.png"), "0", "0", "20", "100", "1", "1", "0",
                                        "300", "0", "4", "1"};
    std::vector<std::string> words = {dir.path, "t", std::to_string(kT), "p"};
    words.insert(words.end(), g.begin(), g.end());
    words.push_back("-0");
    words.push_back("p");
    words.insert(words.end(), g.begin(), g.end());
    const Result r = testing::run_korvel(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lines({100, 100, 100, 100, 100, 100, 100, 100}) +
                         lines({100, 100, 50, 50, 100, 100, 50, 50}));
}

}  // namespace
}  // namespace korvel::graph
