// Line 1, then the rows while they are in order, each stored only once it is
// accepted; the log grows its storage as they come and stops taking them at
// its row cap, which bounds what a file can cost.
#include "log_parser.h"

#include <algorithm>
#include <limits>

#include "log_scan.h"

namespace korvel::log {

namespace {

// Longest row line, its newline included.
constexpr std::size_t kMaxRowLine = 255;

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
    p.log.clear();
    RawSample sample;
    if (!scan_sample_line(line, sample)) {
        p.notices.push_back(make_notice(LoadNotice::kBadSampleLine, p.file));
        return stop_loading(p, FileLoad::kNotLoaded);
    }
    p.bound = sample.time;
    p.log.set_newest_sample(std::move(sample));
    return true;
}

bool row_line(LogParser& p, std::string_view line, std::size_t length) {
    Row row;
    const bool fits = length <= kMaxRowLine;
    if (!fits || !parse_row(line, length > line.size(), row)) {
        const bool blank = is_blank_line(line);
        if (fits && blank) return true;
        p.holds_history = p.holds_history || !blank;
        p.notices.push_back(make_notice(LoadNotice::kNotARow, "", p.line_number));
        p.notices.back().line = p.line_number;
        return stop_loading(p, FileLoad::kCorrupt);
    }
    p.holds_history = true;
    if (row.time > p.bound) {
        p.notices.push_back(make_notice(LoadNotice::kOutOfOrder, "", row.time));
        p.notices.back().line = p.line_number;
        return stop_loading(p, FileLoad::kCorrupt);
    }
    p.bound = row.time;
    if (!p.log.append_loaded(row)) {
        // The row cap, or no memory to grow: the rest is left out.
        p.notices.push_back(make_notice(LoadNotice::kTooManyRows));
        return stop(p, FileLoad::kLoaded);
    }
    return true;
}

}  // namespace

LoadNotice make_notice(LoadNotice::Kind kind, const std::string& file, int64_t value) {
    LoadNotice n;
    n.kind = kind;
    n.file = file;
    n.value = value;
    return n;
}

bool parse_line(LogParser& p, std::string_view line, std::size_t length) {
    if (p.done) return false;
    if (p.seeking_history) return seek_history(p, line);
    ++p.line_number;
    return p.line_number == 1 ? sample_line(p, line) : row_line(p, line, length);
}

FileLoad finish(LogParser& p) {
    if (p.line_number == 0) parse_line(p, {}, 0);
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
