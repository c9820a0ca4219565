// The text a log's rows were read from, kept while it is still theirs, so
// that an update can copy the lines of the rows it carries over instead of
// formatting them again. Only a file the writer could have written is kept:
// this costs about the rows' own text, never the text of an arbitrary file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel::log {

struct RowText {
    // One number a row: where its line ends in the text, its newline
    // included, and in its top bit whether the line (from the end of the one
    // before) is exactly what the writer makes of the row. One word, so that
    // loading stores a single number a row.
    using Line = uint32_t;
    static constexpr Line kWritten = Line{1} << 31;
    static constexpr std::size_t kMaxSize = kWritten - 1;

    // The file's text, line 1 included: `size` bytes, read straight into
    // storage no one cleared first.
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
    std::size_t rows_begin = 0;  // where the first row's line begins
    std::vector<Line> lines;     // rows 0, 1, ...: possibly fewer than the rows

    RowText() = default;
    RowText(std::unique_ptr<char[]> bytes, std::size_t length, std::size_t begin,
            std::vector<Line> row_lines)
        : text(std::move(bytes)), size(length), rows_begin(begin), lines(std::move(row_lines)) {}
    RowText(RowText&&) = default;
    RowText& operator=(RowText&&) = default;
    // A copy, as of a whole Log, copies the bytes.
    RowText(const RowText& other)
        : text(other.text ? std::make_unique_for_overwrite<char[]>(other.size) : nullptr),
          size(other.size), rows_begin(other.rows_begin), lines(other.lines) {
        if (size > 0) std::copy_n(other.text.get(), size, text.get());
    }
    RowText& operator=(const RowText& other) { return *this = RowText(other); }

    bool written(std::size_t row) const { return (lines[row] & kWritten) != 0; }
    std::size_t end(std::size_t row) const { return lines[row] & ~kWritten; }

    // The text of rows first to last - 1, each from the end of the one before.
    std::string_view rows_text(std::size_t first, std::size_t last) const {
        const std::size_t begin = first == 0 ? rows_begin : end(first - 1);
        return std::string_view(text.get() + begin, end(last - 1) - begin);
    }
};

}  // namespace korvel::log
