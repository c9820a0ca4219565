// Which rows of a history are settled: the first tier's grid rows below
// row 0, each one step after the row below it, newer than a time, at most
// the first tier's 599. Histories as updates write them and as a hand or a
// damaged file may leave them.
#include "log/settled_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvel::log {
namespace {

constexpr int64_t kT = 1000000200;  // a multiple of 300

// `count` rows newest first from `newest`, `step` apart.
std::vector<Row> rows_from(int64_t newest, int count, int64_t step = 300) {
    std::vector<Row> rows;
    for (int k = 0; k < count; ++k) rows.push_back(Row{newest - k * step, k, k, k, k});
    return rows;
}

// kT + 150 newest, the previous sample's own row at kT + 100, then the grid from kT.
std::vector<Row> off_grid_sample() {
    std::vector<Row> rows{{kT + 150, 9, 9, 9, 9}, {kT + 100, 8, 8, 8, 8}};
    for (const Row& r : rows_from(kT, 5)) rows.push_back(r);
    return rows;
}

// The grid broken: 1000000200, 1000000000 (200 s below it), then on.
std::vector<Row> broken_step() {
    std::vector<Row> rows = rows_from(kT + 300, 3);  // kT + 300, kT, kT - 300
    rows.push_back(Row{kT - 500, 1, 1, 1, 1});
    rows.push_back(Row{kT - 800, 1, 1, 1, 1});
    return rows;
}

TEST(SettledRows, WhichRowsAreSettled) {
    struct Case {
        const char* why;
        std::vector<Row> rows;
        int64_t after;
        RowRange settled;
    };
    const Case cases[] = {
        {"no history", {}, 0, {0, 0}},
        {"row 0 alone is never settled", rows_from(kT, 1), 0, {0, 0}},
        {"on the grid: rows 1 to 4 (row 4's look-ahead is time 0, not kT - 1500)",
         rows_from(kT, 5), 0, {1, 4}},
        {"the row at 300 counts: the one below it is at 0", rows_from(1200, 5), 0, {1, 4}},
        {"the previous sample's row off the grid is passed over", off_grid_sample(), 0, {2, 6}},
        {"newer than `after`: kT and kT - 300 of the grid rows", off_grid_sample(), kT - 600,
         {2, 4}},
        {"a row at `after` itself is not newer", rows_from(kT, 5), kT - 300, {1, 1}},
        {"nothing newer than `after`", rows_from(kT, 5), kT, {1, 1}},
        {"a step of 200 s ends the run at the row above it", broken_step(), 0, {1, 2}},
        {"rows 1800 s apart are no five-minute rows", rows_from(kT * 6, 5, 1800), 0, {1, 1}},
        {"at most the first tier's 599 grid rows", rows_from(kT, 700), 0, {1, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RowRange got = settled_rows(c.rows, c.after);
        EXPECT_EQ(got.newest, c.settled.newest);
        EXPECT_EQ(got.oldest, c.settled.oldest);
    }
}

}  // namespace
}  // namespace korvel::log
