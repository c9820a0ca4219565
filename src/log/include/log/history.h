// The traffic history of one target as the log file holds it: rows newest
// first, each the average and peak rates over the interval ending at its
// time, and the newest raw sample that the next update subtracts from.
// Times are signed 64-bit seconds so the tool keeps working after 2038.
// A Log belongs to one thread at a time; readers may share one that no one
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "log/row_text.h"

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
// The text its rows were loaded from is kept only until they change.
// Everything else reads it through the view.
class Log {
public:
    // The view. rows() is the whole storage: the valid rows, then the zero
    // rows the averaging may read past them.
    std::span<const Row> rows() const { return rows_; }
    const Row& row(std::size_t i) const { return rows_[i]; }
    int valid_rows() const { return static_cast<int>(valid_); }
    const RawSample& newest_sample() const { return sample_; }

    // What became of a row offered while loading.
    enum class Append {
        kStored,
        kAtCap,     // the log holds its most rows already: this one is left out
        kNoMemory,  // the storage could not grow: rows are given up that the look-ahead needs
    };

    // Loading. clear() empties the rows and keeps the sample; a parse starts
    // with it. append_loaded() stores the next older row and grows the
    // storage as it fills.
    void clear();
    void set_newest_sample(RawSample sample) { sample_ = std::move(sample); }
    Append append_loaded(const Row& row) {
        // Inline: loading calls this once a row, for thousands of logs a run.
        rows_[valid_] = row;
        ++valid_;
        // The end pointer, not size(): a division by the row's size saved.
        if (rows_.data() + valid_ + 1 < rows_.data() + rows_.size()) return Append::kStored;
        return grow_while_loading();
    }
    // The text the rows just loaded were read from; its lines past the
    // loaded rows are dropped. Any later change to the rows drops it all,
    // so each kept line stays the text of its row.
    void keep_row_text(RowText text);
    const RowText& row_text() const { return text_; }
    // Hands the kept text over (to the writer, whose new text takes its
    // storage); the history keeps none.
    RowText release_row_text() { return std::exchange(text_, RowText{}); }

    // Fresh rows: zero rates on the tiers' grids, the newest at `newest`
    // rounded down to a tier step. The sample is kept.
    void fill_fresh(int64_t newest);

    // After an update: the rows just written and the sample the next update
    // subtracts from. Given a vector with room for the look-ahead, the
    // storage becomes that vector's, without a copy. Rows as an update
    // writes them and loading leaves them have no peak below its rate: an
    // update copies such rows as they stand.
    void replace(std::span<const Row> rows, RawSample kept);
    void replace(std::vector<Row>&& rows, RawSample kept);

    // The rates of valid row i (test data).
    void set_rates(std::size_t i, int64_t in, int64_t out);
    // Whether test data set rates since the rows were loaded, made fresh or
    // replaced: such rows are no update's, and a rate may lie above its
    // peak, so the next update averages them all again.
    bool has_test_rates() const { return test_rates_; }

private:
    // Most rows a file loads; a written log has about 2540. Past this a file
    // is no log this tool wrote, and reading on would cost the run its
    // memory and time: the rest is left out.
    static constexpr std::size_t kMaxLoadedRows = 1000000;

    Append grow_while_loading();            // the storage is full but for one row
    void forget_from(std::size_t from);     // zeroes the stored rows from `from` on
    void ensure_storage(std::size_t rows);  // grows by kRowsPerGrowth until it holds `rows`

    std::vector<Row> rows_ = std::vector<Row>(kRowsPerGrowth + 1);
    std::size_t valid_ = 0;  // at most kMaxLoadedRows, so valid_rows() fits an int
    // Rows from the front that may be non-zero, beyond the valid ones: a
    // fresh history's extra row, old rows before a replace zeroes them.
    std::size_t stored_ = 0;
    RawSample sample_;
    RowText text_;
    bool test_rates_ = false;
};

}  // namespace korvel::log
