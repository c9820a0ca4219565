// The text a log's rows were read from, kept while it is still theirs, so
// that an update can copy the lines of the rows it carries over instead of
// formatting them again, and write the new text into the same storage. Only
// a file the writer could have written is kept: this costs about the rows'
// own text, never the text of an arbitrary file. It belongs to its Log, and
// so to that Log's thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace korvel::log {

// Storage for `n` of T that is filled as it comes: clearing it first would
// cost as much as filling it.
template <typename T>
std::unique_ptr<T[]> unfilled_storage(std::size_t n) {
    return std::make_unique_for_overwrite<T[]>(n);
}

struct RowText {
    // One number a row: where its line ends in the text, its newline
    // included, and in the top bit whether the line (from the end of the one
    // before) is exactly what the writer makes of the row.
    using Line = uint32_t;
    static constexpr Line kWritten = Line{1} << 31;
    static constexpr std::size_t kMaxSize = kWritten - 1;

    // The storage: room from 0 to `begin` that no one filled, then the
    // file's text, line 1 included, up to `size`. Every offset here is from
    // the start of the storage.
    std::unique_ptr<char[]> text;
    std::size_t begin = 0;
    std::size_t size = 0;
    std::size_t rows_begin = 0;     // where the first row's line begins
    std::unique_ptr<Line[]> lines;  // rows 0, 1, ...: `line_count`, perhaps fewer than the rows
    std::size_t line_count = 0;

    bool written(std::size_t row) const { return (lines[row] & kWritten) != 0; }
    std::size_t end(std::size_t row) const { return lines[row] & ~kWritten; }

    // The text of rows first to last - 1, each from the end of the one before.
    std::string_view rows_text(std::size_t first, std::size_t last) const {
        const std::size_t begin = first == 0 ? rows_begin : end(first - 1);
        return std::string_view(text.get() + begin, end(last - 1) - begin);
    }

    RowText() = default;
    RowText(std::unique_ptr<char[]> storage, std::size_t text_begin, std::size_t text_end,
            std::size_t first_row, std::unique_ptr<Line[]> row_lines, std::size_t rows)
        : text(std::move(storage)), begin(text_begin), size(text_end), rows_begin(first_row),
          lines(std::move(row_lines)), line_count(rows) {}
    RowText(RowText&&) = default;
    RowText& operator=(RowText&&) = default;
    // A copy, as of a whole Log, copies the text and leaves the room unfilled.
    RowText(const RowText& other)
        : text(copy_of(other.text, other.begin, other.size)), begin(other.begin),
          size(other.size), rows_begin(other.rows_begin),
          lines(copy_of(other.lines, 0, other.line_count)), line_count(other.line_count) {}
    RowText& operator=(const RowText& other) { return *this = RowText(other); }

private:
    // Elements `first` to `end` - 1 copied into storage for `end`.
    template <typename T>
    static std::unique_ptr<T[]> copy_of(const std::unique_ptr<T[]>& from, std::size_t first,
                                        std::size_t end) {
        if (!from) return nullptr;
        std::unique_ptr<T[]> to = unfilled_storage<T>(end);
        std::copy(from.get() + first, from.get() + end, to.get() + first);
        return to;
    }
};

}  // namespace korvel::log
