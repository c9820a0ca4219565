// Line 1, then the rows while they are in order, each stored only once it is
// accepted; the log grows its storage as they come and stops taking them at
// its row cap, which bounds what a file can cost.
#include "log_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace korvel::log {

namespace {

// Longest row line, its newline included.
constexpr std::size_t kMaxRowLine = 255;

// Longest line 1, its newline included. A written one has at most 421
// characters; a longer one is refused as soon as it passes this, so a file
// without newlines is never held whole.
constexpr std::size_t kMaxSampleLine = 64 * 1024;

// Rows whose lines are kept: as many as the storage holds before it grows,
// more than an update writes.
constexpr std::size_t kKeptLines = kRowsPerGrowth + 1;

// A row from `n` numbers read, fewer than five taking the peaks from the
// rates, and peaks never below the rates.
Row row_of(const int64_t (&v)[kRowNumbers], int n) {
    Row row;
    row.time = v[0];
    row.in = v[1];
    row.out = v[2];
    row.in_peak = std::max(n == kRowNumbers ? v[3] : v[1], row.in);
    row.out_peak = std::max(n == kRowNumbers ? v[4] : v[2], row.out);
    return row;
}

bool stop(LogParser& p, FileLoad result) {
    p.result = result;
    p.done = true;
    return false;
}

// The file is not loaded: whether history follows is still wanted, unless
// the line that ended the parse already showed it.
bool stop_loading(LogParser& p, FileLoad result) {
    if (p.holds_history) return stop(p, result);
    p.result = result;
    p.seeking_history = true;
    return true;
}

bool seek_history(LogParser& p, std::string_view line) {
    if (is_blank_line(line)) return true;
    p.holds_history = true;
    return stop(p, p.result);
}

bool sample_line(LogParser& p, std::string_view line, std::size_t length) {
    p.log.clear();
    RawSample sample;
    if (length > kMaxSampleLine || !scan_sample_line(line, sample)) {
        p.notices.push_back(make_notice(LoadNotice::kBadSampleLine, p.file));
        // Judged from its start: what follows up to its newline is line 1 still.
        p.skipping_line = length > kMaxSampleLine && length == line.size();
        return stop_loading(p, FileLoad::kNotLoaded);
    }
    p.bound = sample.time;
    p.log.set_newest_sample(std::move(sample));
    if (p.kept.text != nullptr) {
        p.kept.last_end = line.data() + length;
        p.kept.rows_begin = static_cast<std::size_t>(p.kept.last_end - p.kept.text);
    }
    return true;
}

// The line of `row`, just stored, from `begin` to `end`. It may be copied
// as the row's text when it is `written` and follows the last kept line
// directly, no blank line between them. No room while nothing is kept.
inline void keep_line(KeptLines& k, std::size_t row, const char* begin, const char* end,
                      bool written) {
    if (row >= k.room) return;
    const auto offset = static_cast<RowText::Line>(end - k.text);
    k.lines[row] = written && begin == k.last_end ? offset | RowText::kWritten : offset;
    k.last_end = end;
}

bool out_of_order(LogParser& p, const Row& row) {
    p.notices.push_back(make_notice(LoadNotice::kOutOfOrder, "", row.time));
    p.notices.back().line = p.line_number;
    return stop_loading(p, FileLoad::kCorrupt);
}

bool left_out(LogParser& p, Log::Append stored) {
    const bool at_cap = stored == Log::Append::kAtCap;
    p.notices.push_back(
        make_notice(at_cap ? LoadNotice::kTooManyRows : LoadNotice::kNoMemoryForRows, p.file));
    return stop(p, FileLoad::kLoaded);
}

// A row read from line p.line_number, from `begin` to `end`, once the
// parse knows the file holds history. Inline, with the rare ends kept
// apart: every row of a log passes through here.
inline bool take_row(LogParser& p, const Row& row, const char* begin, const char* end,
                     bool written) {
    if (row.time > p.bound) return out_of_order(p, row);
    p.bound = row.time;
    const Log::Append stored = p.log.append_loaded(row);
    if (stored != Log::Append::kStored) return left_out(p, stored);
    keep_line(p.kept, static_cast<std::size_t>(p.log.valid_rows()) - 1, begin, end, written);
    return true;
}

bool row_line(LogParser& p, std::string_view line, std::size_t length) {
    int64_t v[kRowNumbers] = {};
    const bool fits = length <= kMaxRowLine;
    const int n = fits ? scan_row(line, v) : 0;
    if (n < 3) {
        const bool blank = is_blank_line(line);
        if (fits && blank) return true;
        p.holds_history = p.holds_history || !blank;
        p.notices.push_back(make_notice(LoadNotice::kNotARow, "", p.line_number));
        p.notices.back().line = p.line_number;
        return stop_loading(p, FileLoad::kCorrupt);
    }
    p.holds_history = true;
    return take_row(p, row_of(v, n), line.data(), line.data() + length, false);
}

// Rows as the writer writes them, from `at` for as long as they come; the
// position after the last one taken. Such a line is all a row can be, so
// no line split is needed, and its peaks stand as written when they are
// not below the rates.
const char* take_written_rows(LogParser& p, const char* at) {
    int64_t v[kRowNumbers];
    const char* next = scan_written_row(at, v);
    if (next == nullptr) return at;
    p.holds_history = true;
    do {
        ++p.line_number;
        Row row{v[0], v[1], v[2], v[3], v[4]};
        bool as_written = true;
        if (row.in_peak < row.in || row.out_peak < row.out) {
            row = row_of(v, kRowNumbers);
            as_written = false;
        }
        if (!take_row(p, row, at, next, as_written)) return next;
        at = next;
    } while ((next = scan_written_row(at, v)) != nullptr);
    return at;
}

}  // namespace

LoadNotice make_notice(LoadNotice::Kind kind, const std::string& file, int64_t value) {
    LoadNotice n;
    n.kind = kind;
    n.file = file;
    n.value = value;
    return n;
}

void keep_lines(LogParser& p, const char* storage, std::size_t size) {
    p.kept = KeptLines{};
    p.kept.text = storage;
    // A row's line takes at least five bytes ("1 2 3"), and each but the
    // last a newline more: room for every row of the text.
    p.kept.room = std::min(kKeptLines, size / 6 + 1);
    p.kept.lines = unfilled_storage<RowText::Line>(p.kept.room);
}

void drop_lines(LogParser& p) { p.kept = KeptLines{}; }

bool parse_line(LogParser& p, std::string_view line, std::size_t length) {
    if (p.done) return false;
    p.ends_mid_line = length == line.size();
    if (p.skipping_line) {
        p.skipping_line = length == line.size();  // until a newline ends it
        return true;
    }
    if (p.seeking_history) return seek_history(p, line);
    ++p.line_number;
    return p.line_number == 1 ? sample_line(p, line, length) : row_line(p, line, length);
}

std::size_t parse_lines(LogParser& p, std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (!p.done) {
        if (p.line_number > 0 && !p.seeking_history && !p.skipping_line) {
            at = take_written_rows(p, at);
            if (p.done) break;
        }
        const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (newline == nullptr) break;
        const char* const line_end = static_cast<const char*>(newline) + 1;
        parse_line(p, std::string_view(at, static_cast<std::size_t>(line_end - 1 - at)),
                   static_cast<std::size_t>(line_end - at));
        at = line_end;
    }
    return static_cast<std::size_t>(at - text.data());
}

FileLoad finish(LogParser& p) {
    if (p.line_number == 0) parse_line(p, {}, 0);
    p.done = true;
    return p.result;
}

void hand_over_text(LogParser& p, std::unique_ptr<char[]>&& storage, std::size_t begin,
                    std::size_t end) {
    if (p.result != FileLoad::kLoaded || p.kept.text == nullptr) return;
    const std::size_t kept = std::min(p.kept.room, static_cast<std::size_t>(p.log.valid_rows()));
    p.log.keep_row_text(RowText{std::move(storage), begin, end, p.kept.rows_begin,
                                std::move(p.kept.lines), kept});
    p.kept = KeptLines{};
}

std::size_t longest_line_wanted(const LogParser& p) {
    // While seeking history any part of a line tells as much as the whole.
    if (p.seeking_history || p.skipping_line) return 1;
    return p.line_number == 0 ? kMaxSampleLine + 1 : kMaxRowLine + 1;
}

FileLoad parse_log(std::string_view text, const std::string& file, Log& log,
                   std::vector<LoadNotice>& notices) {
    LogParser p{log, notices, file};
    // Held whole, as the reader holds a file it keeps the lines of, with the
    // same room before it.
    const bool keep = text.size() <= kMaxKeptText;
    const std::size_t lead = keep ? kRewriteRoom : 0;
    auto storage = unfilled_storage<char>(lead + text.size() + kScanPadding);
    char* const start = storage.get() + lead;
    std::copy(text.begin(), text.end(), start);
    std::fill_n(start + text.size(), kScanPadding, '\0');
    if (keep) keep_lines(p, storage.get(), text.size());
    const std::size_t taken = parse_lines(p, std::string_view(start, text.size()));
    if (taken < text.size()) {
        parse_line(p, std::string_view(start + taken, text.size() - taken), text.size() - taken);
    }
    const FileLoad result = finish(p);
    hand_over_text(p, std::move(storage), lead, lead + text.size());
    return result;
}

}  // namespace korvel::log
