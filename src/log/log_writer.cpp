// One buffer, one write(): every target is rewritten every five minutes, and
// nearly every row of the new log is a row of the old one, whose line is
// copied as it stands, in the storage the old text was read into.
#include "log/log_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "number_text.h"

namespace korvel::log {

namespace {

// A history line: five numbers, their separators and the newline.
constexpr std::size_t kRowChars = 5 * (kInt64Chars + 1);

// Writes the row's line at `at`, which has room for kRowChars characters,
// and returns its end.
char* write_row(char* at, const Row& row) {
    for (const int64_t v : {row.time, row.in, row.out, row.in_peak}) {
        at = write_int(at, v);
        *at++ = ' ';
    }
    at = write_int(at, row.out_peak);
    *at++ = '\n';
    return at;
}

std::size_t longest_text(std::string_view in, std::string_view out, std::size_t rows) {
    return kInt64Chars + in.size() + out.size() + 3 + rows * kRowChars;
}

char* write_line_one(char* at, int64_t time, std::string_view in, std::string_view out) {
    at = write_int(at, time);
    *at++ = ' ';
    at = std::copy(in.begin(), in.end(), at);
    *at++ = ' ';
    at = std::copy(out.begin(), out.end(), at);
    *at++ = '\n';
    return at;
}

bool same(const Row& a, const Row& b) {
    return a.time == b.time && a.in == b.in && a.out == b.out && a.in_peak == b.in_peak &&
           a.out_peak == b.out_peak;
}

// The new text as it is made. It starts in the old text's own storage and
// stays there while it keeps behind the old lines still to be copied; should
// it come to overtake them, it moves to storage of its own, as long as the
// text can grow.
struct NewText {
    std::unique_ptr<char[]> own;
    char* bytes = nullptr;  // where it is made
    std::size_t size = 0;
    std::size_t longest = 0;
};

// Room for `n` more bytes, which in the old text's storage may reach up to
// `limit`, where the old text still to be copied begins.
void make_room(NewText& t, std::size_t n, std::size_t limit) {
    if (t.own || t.size + n <= limit) return;
    t.own = unfilled_storage<char>(t.longest);
    std::memcpy(t.own.get(), t.bytes, t.size);
    t.bytes = t.own.get();
}

}  // namespace

std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       std::span<const Row> rows) {
    std::string text;
    text.reserve(longest_text(in, out, rows.size()));
    char line[kRowChars];
    text.append(line, write_int(line, time));
    text.push_back(' ');
    text.append(in);
    text.push_back(' ');
    text.append(out);
    text.push_back('\n');
    for (const Row& row : rows) text.append(line, write_row(line, row));
    return text;
}

LogText rewrite_text(int64_t time, std::string_view in, std::string_view out,
                     std::span<const Row> rows, Log& loaded) {
    RowText kept = loaded.release_row_text();
    const std::span<const Row> old = loaded.rows();
    const std::size_t kept_rows = kept.line_count;
    // Where the old text still to be copied begins once the walk is at old
    // row j; past the kept lines nothing is copied, up to the text's end.
    const auto floor = [&](std::size_t j) {
        if (j >= kept_rows) return kept.size;
        return j == 0 ? kept.rows_begin : kept.end(j - 1);
    };
    NewText t;
    t.longest = longest_text(in, out, rows.size());
    if (kept.text) {
        t.bytes = kept.text.get();
    } else {
        t.own = unfilled_storage<char>(t.longest);
        t.bytes = t.own.get();
    }
    make_room(t, kInt64Chars + in.size() + out.size() + 3, floor(0));
    t.size = static_cast<std::size_t>(write_line_one(t.bytes, time, in, out) - t.bytes);

    // Both run newest first: the old row a new one may equal is the first
    // not newer than it, and the rows after them may follow in step.
    std::size_t j = 0;
    for (std::size_t i = 0; i < rows.size();) {
        while (j < kept_rows && old[j].time > rows[i].time) ++j;
        // The run of rows from i on that are old rows from j on, as written.
        const std::size_t run_end = std::min(kept_rows, j + (rows.size() - i));
        std::size_t k = j;
        while (k < run_end && kept.written(k) && same(old[k], rows[i + (k - j)])) ++k;
        if (k > j) {
            // Copied forwards onto itself or before it: nothing still to be
            // copied is written over.
            const std::string_view lines = kept.rows_text(j, k);
            make_room(t, 0, floor(j));
            std::memmove(t.bytes + t.size, lines.data(), lines.size());
            t.size += lines.size();
            i += k - j;
            j = k;
            continue;
        }
        make_room(t, kRowChars, floor(j));
        t.size = static_cast<std::size_t>(write_row(t.bytes + t.size, rows[i]) - t.bytes);
        ++i;
    }
    return LogText{t.own ? std::move(t.own) : std::move(kept.text), t.size};
}

}  // namespace korvel::log
