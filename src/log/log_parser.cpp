// Line 1, then the rows while they are in order, each stored only once it is
// accepted so the storage past the valid rows stays zero for the averaging.
// The storage grows as rows come; the row cap bounds what a file can cost.
#include "log_parser.h"

#include <algorithm>
#include <limits>
#include <new>

#include "log_scan.h"

namespace korvel::log {

namespace {

// Longest row line, its newline included.
constexpr std::size_t kMaxRowLine = 255;

// Most rows a file loads; a written log has about 2540. Past this a file is
// no log this tool wrote, and reading on would cost the run its memory and
// time: the rest is left out as when the storage cannot grow.
constexpr int kMaxRows = 1000000;

LoadNotice notice(LoadNotice::Kind kind, const std::string& file = "", int64_t value = 0) {
    LoadNotice n;
    n.kind = kind;
    n.file = file;
    n.value = value;
    return n;
}

// A row from its line, with fewer than five numbers taking the peaks from
// the rates, and peaks never below the rates. False for fewer than three.
// A line ended by its newline is first tried as the tool writes it.
bool parse_row(std::string_view line, bool has_newline, Row& row) {
    int64_t v[kRowNumbers] = {};
    const int n = has_newline && scan_written_row(line, v) ? kRowNumbers : scan_row(line, v);
    if (n < 3) return false;
    row.time = v[0];
    row.in = v[1];
    row.out = v[2];
    row.in_peak = n == kRowNumbers ? v[3] : v[1];
    row.out_peak = n == kRowNumbers ? v[4] : v[2];
    row.in_peak = std::max(row.in_peak, row.in);
    row.out_peak = std::max(row.out_peak, row.out);
    return true;
}

// Adds kRowsPerGrowth zero rows; false (and nothing changed) when that cannot be.
bool grow_storage(Log& log) {
    try {
        log.rows.resize(log.rows.size() + kRowsPerGrowth);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// After a failed growth: give up loaded rows until kLookAheadRows zero rows
// follow the last one. Returns the rows kept.
int keep_look_ahead(Log& log, int count) {
    while (count > 0 && static_cast<std::size_t>(count + kLookAheadRows) > log.rows.size()) {
        --count;
        log.rows[static_cast<std::size_t>(count)] = Row{};
    }
    return count;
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

bool sample_line(LogParser& p, std::string_view line) {
    if (!scan_sample_line(line, p.log.newest_sample)) {
        p.notices.push_back(notice(LoadNotice::kBadSampleLine, p.file));
        return stop_loading(p, FileLoad::kNotLoaded);
    }
    p.bound = p.log.newest_sample.time;
    return true;
}

bool row_line(LogParser& p, std::string_view line, std::size_t length) {
    Row row;
    const bool fits = length <= kMaxRowLine;
    if (!fits || !parse_row(line, length > line.size(), row)) {
        const bool blank = is_blank_line(line);
        if (fits && blank) return true;
        p.holds_history = p.holds_history || !blank;
        p.notices.push_back(notice(LoadNotice::kNotARow, "", p.line_number));
        p.notices.back().line = p.line_number;
        return stop_loading(p, FileLoad::kCorrupt);
    }
    p.holds_history = true;
    if (row.time > p.bound) {
        p.notices.push_back(notice(LoadNotice::kOutOfOrder, "", row.time));
        p.notices.back().line = p.line_number;
        return stop_loading(p, FileLoad::kCorrupt);
    }
    p.bound = row.time;
    p.log.rows[static_cast<std::size_t>(p.count)] = row;
    ++p.count;
    // At the cap, or the storage full but for its last row and unable to
    // grow (which would keep the look-ahead): the rest is left out.
    if (p.count == kMaxRows ||
        (static_cast<std::size_t>(p.count) + 1 == p.log.rows.size() && !grow_storage(p.log))) {
        p.count = keep_look_ahead(p.log, p.count);
        p.notices.push_back(notice(LoadNotice::kTooManyRows));
        return stop(p, FileLoad::kLoaded);
    }
    return true;
}

}  // namespace

bool parse_line(LogParser& p, std::string_view line, std::size_t length) {
    if (p.done) return false;
    if (p.seeking_history) return seek_history(p, line);
    ++p.line_number;
    return p.line_number == 1 ? sample_line(p, line) : row_line(p, line, length);
}

FileLoad finish(LogParser& p) {
    if (p.line_number == 0) parse_line(p, {}, 0);
    p.log.valid_rows = p.count;
    p.done = true;
    return p.result;
}

std::size_t longest_line_wanted(const LogParser& p) {
    // While seeking history any part of a line tells as much as the whole.
    if (p.seeking_history) return 1;
    return p.line_number == 0 ? std::numeric_limits<std::size_t>::max() : kMaxRowLine + 1;
}

FileLoad parse_log(std::string_view text, const std::string& file, Log& log,
                   std::vector<LoadNotice>& notices) {
    LogParser p{log, notices, file};
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        if (!parse_line(p, text.substr(0, newline), length)) break;
        text.remove_prefix(length);
    }
    return finish(p);
}

}  // namespace korvel::log
