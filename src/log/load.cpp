// The whole file comes in with one read and is scanned in place: loading runs
// every five minutes for thousands of targets. A row is stored only once it
// is accepted, so storage past the loaded rows stays zero for the averaging.
#include "log/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string_view>

#include "base/path_walk.h"
#include "log_scan.h"
#include "log/saturate.h"
#include "log/tiers.h"

namespace korvel::log {

namespace {

// Longest row line, its newline included.
constexpr std::size_t kMaxRowLine = 255;

// Largest storage: its row count must still fit an int.
constexpr std::size_t kMaxRows = static_cast<std::size_t>(std::numeric_limits<int>::max());

// A fresh history: the tiers' rows of zeros below (sample time - 300), each
// tier's first row on a multiple of its step. One row fewer than written
// counts as valid.
constexpr int kFreshValidRows = kFreshRows - 1;
constexpr int64_t kFreshAge = 300;  // the fresh sample lies this far back

// Largest log file read; a written log is about 80 kB.
constexpr off_t kMaxLogBytes = off_t{256} * 1024 * 1024;
constexpr const char* kTooLarge = "file too large";
constexpr const char* kNotRegular = "not a regular file";

enum class Slurp { kRead, kMissing, kRefused };

LoadNotice notice(LoadNotice::Kind kind, const std::string& file = "", int64_t value = 0) {
    LoadNotice n;
    n.kind = kind;
    n.file = file;
    n.value = value;
    return n;
}

ssize_t read_some(int fd, char* into, std::size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, into, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Reads all of a regular file into `text`: one read when fstat's size
// holds, more only if the file turns out larger. A failed read sets `error`;
// a file past kMaxLogBytes, no log this tool wrote and one whose reading
// would cost the run its memory, returns why it is refused.
const char* read_regular(int fd, const struct stat& st, std::string& text, int& error) {
    if (st.st_size > kMaxLogBytes) return kTooLarge;
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::size_t cap = size + 1;
    std::size_t have = 0;
    for (;;) {
        text.resize(cap);
        const ssize_t got = read_some(fd, text.data() + have, cap - have);
        if (got < 0) {
            error = errno;
            return nullptr;
        }
        have += static_cast<std::size_t>(got);
        if (have > static_cast<std::size_t>(kMaxLogBytes)) return kTooLarge;
        if (got == 0 || (have < cap && have >= size)) break;
        if (have == cap) cap = std::min(cap * 2, static_cast<std::size_t>(kMaxLogBytes) + 1);
    }
    text.resize(have);
    return nullptr;
}

// A file that is not there is the one case the fallback may cover. One that
// is there but cannot be read (permissions, I/O, not a regular file, too
// large) is reported and ends the run: a fresh history written over it
// would destroy a log that is only out of reach. A link at the name is never
// followed, and one in a directory only when trusted; O_NONBLOCK so that a
// FIFO cannot hold the run; fstat before any read.
Slurp slurp(const std::string& file, std::string& text, std::vector<LoadNotice>& notices) {
    base::SystemFailure failed;
    const int fd = base::open_at_name(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC, failed);
    if (fd < 0 && failed.error == ENOENT) return Slurp::kMissing;
    LoadNotice refused = notice(LoadNotice::kUnreadable, file);
    struct stat st {};
    if (fd < 0) {
        refused.error = failed.error;
        refused.reason = failed.reason;
    } else if (::fstat(fd, &st) != 0) {
        refused.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        refused.reason = kNotRegular;
    } else {
        try {
            if (const char* why = read_regular(fd, st, text, refused.error)) refused.reason = why;
        } catch (const std::bad_alloc&) {
            refused.kind = LoadNotice::kOutOfMemory;
        }
    }
    if (fd >= 0) ::close(fd);
    const bool read = refused.kind == LoadNotice::kUnreadable && refused.error == 0 &&
                      refused.reason.empty();
    if (read) return Slurp::kRead;
    notices.push_back(std::move(refused));
    return Slurp::kRefused;
}

// Takes the next line off `rest`; `length` counts its newline if it has one.
std::string_view take_line(std::string_view& rest, std::size_t& length) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    length = nl == std::string_view::npos ? rest.size() : nl + 1;
    rest.remove_prefix(length);
    return line;
}

// A row from its line, with fewer than five numbers taking the peaks from
// the rates, and peaks never below the rates. False for fewer than three.
bool parse_row(std::string_view line, Row& row) {
    int64_t v[kRowNumbers] = {};
    const int n = scan_row(line, v);
    if (n < 3) return false;
    row = Row{};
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
    if (log.rows.size() > kMaxRows - kRowsPerGrowth) return false;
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

// The rows after line 1, stored while they are in order. A row is stored
// only once it is accepted, so the storage past the valid rows stays zero.
FileLoad read_rows(Log& log, std::string_view rest, std::vector<LoadNotice>& notices) {
    int64_t bound = log.newest_sample.time;
    int count = 0;
    FileLoad result = FileLoad::kLoaded;
    int64_t line_number = 1;
    while (!rest.empty()) {
        ++line_number;
        std::size_t length = 0;
        const std::string_view line = take_line(rest, length);
        if (length <= kMaxRowLine && is_blank_line(line)) continue;
        Row row;
        if (length > kMaxRowLine || !parse_row(line, row)) {
            notices.push_back(notice(LoadNotice::kNotARow, "", line_number));
            result = FileLoad::kCorrupt;
            break;
        }
        if (row.time > bound) {
            notices.push_back(notice(LoadNotice::kOutOfOrder, "", row.time));
            result = FileLoad::kCorrupt;
            break;
        }
        bound = row.time;
        log.rows[static_cast<std::size_t>(count)] = row;
        ++count;
        // Storage full but for its last row: grow, so the look-ahead stays.
        if (static_cast<std::size_t>(count) + 1 == log.rows.size() && !grow_storage(log)) {
            count = keep_look_ahead(log, count);
            notices.push_back(notice(LoadNotice::kTooManyRows));
            break;
        }
    }
    log.valid_rows = count;
    return result;
}

void clear_rows(Log& log) {
    std::fill(log.rows.begin(), log.rows.end(), Row{});
    log.valid_rows = 0;
}

// Zero rows on the tiers' grids, the newest at (sample_time - 300) rounded
// down to 300.
void fresh_rows(Log& log, int64_t sample_time) {
    int64_t t = sub_sat(sample_time, kFreshAge);
    std::size_t i = 0;
    for (const Tier& tier : kTiers) {
        t = floor_to(t, tier.step);
        for (int k = 0; k < tier.rows; ++k) {
            log.rows[i] = Row{};
            log.rows[i].time = t;
            ++i;
            t = sub_sat(t, tier.step);
        }
    }
    log.valid_rows = kFreshValidRows;
}

// A history with no real sample behind it: the 'x' tells the update so.
void fresh_history(Log& log, int64_t sample_time) {
    RawSample& sample = log.newest_sample;
    sample.time = sub_sat(sample_time, kFreshAge);
    if (sample.in.empty()) {
        sample.in.assign(1, 'x');  // not = "x": GCC 12 warns falsely (-Wrestrict)
    } else {
        sample.in[0] = 'x';
    }
    fresh_rows(log, sample_time);
}

// A file that loads but holds no rows keeps its sample and gets fresh rows.
void fill_if_empty(Log& log, int64_t sample_time) {
    if (log.valid_rows == 0) fresh_rows(log, sample_time);
}

// Whether a file's result settles the load: it loaded (a file without rows
// then gets fresh ones), or it is there but cannot be read, which ends it.
bool settles(FileLoad result, Log& log, int64_t sample_time, LoadOutcome& outcome) {
    if (result == FileLoad::kUnreadable) {
        outcome.loaded = false;
        return true;
    }
    if (result != FileLoad::kLoaded) return false;
    fill_if_empty(log, sample_time);
    return true;
}

}  // namespace

FileLoad load_file(Log& log, const std::string& file, std::vector<LoadNotice>& notices) {
    std::string text;
    switch (slurp(file, text, notices)) {
        case Slurp::kRead: break;
        case Slurp::kMissing: return FileLoad::kNotLoaded;
        case Slurp::kRefused: return FileLoad::kUnreadable;
    }
    std::string_view rest(text);
    std::size_t length = 0;
    const std::string_view first = take_line(rest, length);
    if (!scan_sample_line(first, log.newest_sample)) {
        notices.push_back(notice(LoadNotice::kBadSampleLine, file));
        log.valid_rows = 0;
        return FileLoad::kNotLoaded;
    }
    return read_rows(log, rest, notices);
}

LoadOutcome load_log(Log& log, const std::string& base_name, int64_t sample_time) {
    LoadOutcome outcome;
    std::vector<LoadNotice>& notices = outcome.notices;
    if (settles(load_file(log, base_name + ".log", notices), log, sample_time, outcome)) {
        return outcome;
    }
    notices.push_back(notice(LoadNotice::kPrimaryNotLoaded));
    clear_rows(log);
    const FileLoad backup = load_file(log, base_name + ".old", notices);
    if (settles(backup, log, sample_time, outcome)) return outcome;
    notices.push_back(notice(LoadNotice::kBackupNotLoaded));
    if (backup == FileLoad::kCorrupt) {
        outcome.loaded = false;
        return outcome;
    }
    clear_rows(log);
    fresh_history(log, sample_time);
    return outcome;
}

}  // namespace korvel::log
