// The whole file comes in with one read and is scanned in place: loading runs
// every five minutes for thousands of targets. A row is stored only once it
// is accepted, so storage past the loaded rows stays zero for the averaging.
#include "log/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "korvel/fatal.h"
#include "log/log_parse.h"
#include "log/saturate.h"

namespace korvel {

namespace {

// Longest row line, its newline included.
constexpr std::size_t kMaxRowLine = 255;

// Zero rows the averaging reads past the last loaded row.
constexpr int kLookAhead = 2;

// Largest capacity: Mh + 1 rows must still count in an int.
constexpr int kMaxMh = std::numeric_limits<int>::max() - 1;

// A fresh history: four tiers of zero rows below (NOW - 300), each tier's
// first row on a multiple of its step. One row more than histvalid counts.
struct Tier {
    int64_t step;
    int rows;
};
constexpr Tier kFreshTiers[] = {{300, 600}, {1800, 600}, {7200, 600}, {86400, 732}};
constexpr int kFreshRows = 2532;
constexpr int kFreshHistvalid = kFreshRows - 1;
constexpr int64_t kFreshAge = 300;  // last.time lies this far before NOW

// Largest log file read; a written log is about 80 kB.
constexpr off_t kMaxLogBytes = off_t{256} * 1024 * 1024;
constexpr const char* kTooLarge = "file too large";
constexpr const char* kNotRegular = "not a regular file";

enum class Slurp { kRead, kMissing, kRefused };

static_assert(kFreshTiers[0].rows + kFreshTiers[1].rows + kFreshTiers[2].rows +
                      kFreshTiers[3].rows == kFreshRows);

ssize_t read_some(int fd, char* into, std::size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, into, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Reads all of a regular file into `text`: one read when fstat's size
// holds, more only if the file turns out larger. Returns nullptr, or why the
// file cannot be read: a file past kMaxLogBytes is no log this tool wrote,
// and reading it would cost the run its memory.
const char* read_regular(int fd, const struct stat& st, std::string& text) {
    if (st.st_size > kMaxLogBytes) return kTooLarge;
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::size_t cap = size + 1;
    std::size_t have = 0;
    for (;;) {
        text.resize(cap);
        const ssize_t got = read_some(fd, text.data() + have, cap - have);
        if (got < 0) return std::strerror(errno);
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
// would destroy a log that is only out of reach. O_NONBLOCK so that a FIFO
// cannot hold the run; fstat before any read.
Slurp slurp(const Target& target, const std::string& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return Slurp::kMissing;
    const char* refused = nullptr;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        refused = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        refused = kNotRegular;
    } else {
        try {
            refused = read_regular(fd, st, text);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            std::fprintf(stderr, "Korvel ERROR: Out of memory reading %s\n", file.c_str());
            fail(1);
        }
    }
    if (fd >= 0) ::close(fd);
    if (refused == nullptr) return Slurp::kRead;
    std::fprintf(stderr, "Korvel ERROR: %s can't read %s: %s\n", target.program.c_str(),
                 file.c_str(), refused);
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

// A row from its line, with fewer than five numbers taking the maxima from
// the rates, and maxima never below the rates. False for fewer than three.
bool parse_row(std::string_view line, HISTORY& row) {
    int64_t v[kRowNumbers] = {};
    const int n = scan_row(line, v);
    if (n < 3) return false;
    row = HISTORY{};
    row.time = v[0];
    row.in = v[1];
    row.out = v[2];
    row.inmax = n == kRowNumbers ? v[3] : v[1];
    row.outmax = n == kRowNumbers ? v[4] : v[2];
    row.inmax = std::max(row.inmax, row.in);
    row.outmax = std::max(row.outmax, row.out);
    return true;
}

// Adds kMhStep zero rows; false (and nothing changed) when that cannot be.
bool grow_history(Log& log) {
    if (log.Mh > kMaxMh - kMhStep) return false;
    try {
        log.history.resize(static_cast<std::size_t>(log.Mh + kMhStep) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    log.Mh += kMhStep;
    return true;
}

// After a failed growth: give up loaded rows until kLookAhead zero rows
// follow the last one. Returns the rows kept.
int keep_look_ahead(Log& log, int count) {
    while (count > 0 && static_cast<std::size_t>(count + kLookAhead) > log.history.size()) {
        --count;
        log.history[static_cast<std::size_t>(count)] = HISTORY{};
    }
    return count;
}

void report_not_a_row(const Target& target, long long lineno) {
    std::fprintf(stderr,
                 "Korvel ERROR: %s found %s's log file was corrupt\n"
                 "          line %lld is not a history row\n",
                 target.program.c_str(), target.router.c_str(), lineno);
}

void report_out_of_order(const Target& target, int64_t time) {
    std::fprintf(stderr,
                 "Korvel ERROR: %s found %s's log file was corrupt\n"
                 "          or not in sorted order:\ntime: %lld.",
                 target.program.c_str(), target.router.c_str(), static_cast<long long>(time));
}

void report_too_many(const Target& target) {
    std::fprintf(stderr,
                 "Korvel WARNING: (pay attention to this)\n"
                 "WARNING: %s found %s's log file had too many entries, data discarded\n",
                 target.program.c_str(), target.router.c_str());
}

// The rows after line 1. Returns 0, or 2 for a line that is no row or a row
// newer than the one before it.
int read_rows(Log& log, const Target& target, std::string_view rest) {
    int64_t bound = log.last.time;
    int count = 0;
    int result = 0;
    long long lineno = 1;
    while (!rest.empty()) {
        ++lineno;
        std::size_t length = 0;
        const std::string_view line = take_line(rest, length);
        if (length <= kMaxRowLine && is_blank_line(line)) continue;
        HISTORY row;
        if (length > kMaxRowLine || !parse_row(line, row)) {
            report_not_a_row(target, lineno);
            result = kCorrupt;
            break;
        }
        if (row.time > bound) {
            report_out_of_order(target, row.time);
            result = kCorrupt;
            break;
        }
        bound = row.time;
        log.history[static_cast<std::size_t>(count)] = row;
        ++count;
        if (count == log.Mh && !grow_history(log)) {
            count = keep_look_ahead(log, count);
            report_too_many(target);
            break;
        }
    }
    log.histvalid = count;
    return result;
}

void clear_history(Log& log) {
    std::fill(log.history.begin(), log.history.end(), HISTORY{});
    log.histvalid = 0;
}

// Zero rows on the tiers' grids, newest at (NOW - 300) rounded down to 300.
void fresh_rows(Log& log, int64_t NOW) {
    int64_t t = sub_sat(NOW, kFreshAge);
    std::size_t i = 0;
    for (const Tier& tier : kFreshTiers) {
        t = floor_to(t, tier.step);
        for (int k = 0; k < tier.rows; ++k) {
            log.history[i] = HISTORY{};
            log.history[i].time = t;
            ++i;
            t = sub_sat(t, tier.step);
        }
    }
    log.histvalid = kFreshHistvalid;
}

// A history with no real sample behind it: the 'x' tells the update so.
void fresh_history(Log& log, int64_t NOW) {
    log.last.time = sub_sat(NOW, kFreshAge);
    if (log.last.in.empty()) {
        log.last.in.assign(1, 'x');  // not = "x": GCC 12 warns falsely (-Wrestrict)
    } else {
        log.last.in[0] = 'x';
    }
    fresh_rows(log, NOW);
}

// A file that loads but holds no rows keeps its sample and gets fresh rows.
void fill_if_empty(Log& log, int64_t NOW) {
    if (log.histvalid == 0) fresh_rows(log, NOW);
}

}  // namespace

int readhist(Log& log, const Target& target, const std::string& file) {
    std::string text;
    switch (slurp(target, file, text)) {
        case Slurp::kRead: break;
        case Slurp::kMissing: return kNotLoaded;
        case Slurp::kRefused: return kUnreadable;
    }
    std::string_view rest(text);
    std::size_t length = 0;
    const std::string_view first = take_line(rest, length);
    if (!scan_sample_line(first, log.last)) {
        std::fprintf(stderr, "Read Error: File %s lin 1\n", file.c_str());
        log.histvalid = 0;
        return kNotLoaded;
    }
    return read_rows(log, target, rest);
}

void readfile(Log& log, const Target& target, int64_t NOW) {
    const int primary = readhist(log, target, target.router + ".log");
    if (primary == kUnreadable) fail(1);
    if (primary == 0) {
        fill_if_empty(log, NOW);
        return;
    }
    std::fprintf(stderr, "Korvel WARNING: %s could not read the primary log file for %s\n",
                 target.program.c_str(), target.router.c_str());
    clear_history(log);
    const int backup = readhist(log, target, target.router + ".old");
    if (backup == kUnreadable) fail(1);
    if (backup == 0) {
        fill_if_empty(log, NOW);
        return;
    }
    std::fprintf(stderr, "Korvel WARNING: %s The backup log file for %s was invalid as well\n",
                 target.program.c_str(), target.router.c_str());
    if (backup == kCorrupt) fail(1);
    clear_history(log);
    fresh_history(log, NOW);
}

}  // namespace korvel
