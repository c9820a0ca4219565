// The traffic history of one target as the log file holds it: rows newest
// first, each the average and peak rates over the interval ending at its
// time, and the newest raw sample that the next update subtracts from.
// Times are signed 64-bit seconds so the tool keeps working after 2038.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvel::log {

// One history row. It covers the seconds after the next (older) row's time
// up to its own time.
struct Row {
    int64_t time = 0;  // end of the row's interval (inclusive)
    int64_t in = 0;    // average rates over the interval
    int64_t out = 0;
    int64_t in_peak = 0;  // largest rates within it
    int64_t out_peak = 0;
};

// The newest raw sample, line 1 of the log: the counters stay decimal text,
// so counters of any width survive exactly. A first character 'x' in `in`
// marks a fresh history, which has no real sample to subtract from.
struct RawSample {
    int64_t time = 0;
    std::string in;
    std::string out;
};

// Zero rows that always follow the valid ones: the averaging reads two rows
// past the oldest, and their time 0 lets that row reach back to the epoch.
constexpr int kLookAheadRows = 2;

// The storage starts with and grows by this many rows, plus one.
constexpr int kRowsPerGrowth = 2542;

// A target's history in memory. It keeps its own rule: at least
// kLookAheadRows zero rows follow the valid ones, and every row after those
// is zero too; a fresh history alone holds one row more than it counts, its
// oldest, which the averaging then reaches in place of the first zero row.
// Everything else reads it through the view.
class Log {
public:
    // The view. rows() is the whole storage: the valid rows, then the zero
    // rows the averaging may read past them.
    std::span<const Row> rows() const { return rows_; }
    const Row& row(std::size_t i) const { return rows_[i]; }
    int valid_rows() const { return valid_; }
    const RawSample& newest_sample() const { return sample_; }

    // Loading. clear() empties the rows and keeps the sample; a parse starts
    // with it. append_loaded() stores the next older row and grows the
    // storage as it fills; false when the log takes no more rows (the row
    // cap, or no memory to grow), the rows given up that the look-ahead
    // needs.
    void clear();
    void set_newest_sample(RawSample sample) { sample_ = std::move(sample); }
    bool append_loaded(const Row& row) {
        // Inline: loading calls this once a row, for thousands of logs a run.
        rows_[static_cast<std::size_t>(valid_)] = row;
        ++valid_;
        if (valid_ == kMaxLoadedRows) return false;
        if (static_cast<std::size_t>(valid_) + 1 < rows_.size()) return true;
        return grow_while_loading();
    }

    // Fresh rows: zero rates on the tiers' grids, the newest at `newest`
    // rounded down to a tier step. The sample is kept.
    void fill_fresh(int64_t newest);

    // After an update: the rows just written and the sample the next update
    // subtracts from.
    void replace(std::span<const Row> rows, RawSample kept);

    // The rates of valid row i (test data).
    void set_rates(std::size_t i, int64_t in, int64_t out);

private:
    // Most rows a file loads; a written log has about 2540. Past this a file
    // is no log this tool wrote, and reading on would cost the run its
    // memory and time: the rest is left out as when the storage cannot grow.
    static constexpr int kMaxLoadedRows = 1000000;

    bool grow_while_loading();              // the storage is full but for one row
    void forget_from(std::size_t from);     // zeroes the stored rows from `from` on
    void ensure_storage(std::size_t rows);  // grows by kRowsPerGrowth until it holds `rows`

    std::vector<Row> rows_ = std::vector<Row>(kRowsPerGrowth + 1);
    int valid_ = 0;
    // Rows from the front that may be non-zero, beyond the valid ones: a
    // fresh history's extra row, old rows before a replace zeroes them.
    std::size_t stored_ = 0;
    RawSample sample_;
};

}  // namespace korvel::log
