// A file is read in chunks into one reused buffer and its lines are parsed
// as they come, so a log costs a fixed amount of memory however long it is;
// loading runs every five minutes for thousands of targets.
#include "log/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "base/path_walk.h"
#include "base/saturate.h"
#include "base/system_failure.h"
#include "base/unique_fd.h"
#include "log_parser.h"

namespace korvel::log {

namespace {

// A fresh history: the tiers' rows of zeros below (sample time - 300), each
// tier's first row on a multiple of its step.
constexpr int64_t kFreshAge = 300;  // the fresh sample lies this far back

// Largest log file read; a written log is about 80 kB.
constexpr off_t kMaxLogBytes = off_t{256} * 1024 * 1024;

enum class Slurp { kRead, kMissing, kRefused };

ssize_t read_some(int fd, char* into, std::size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, into, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Bytes read at a time; a written log of about 100 kB takes two reads.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Feeds the complete lines at the front of `text` to `parser` and returns
// the unfinished one left at its end. Empty when the parser wants no more.
std::string_view feed_lines(std::string_view text, LogParser& parser) {
    for (std::size_t newline; (newline = text.find('\n')) != std::string_view::npos;) {
        if (!parse_line(parser, text.substr(0, newline), newline + 1)) return {};
        text.remove_prefix(newline + 1);
    }
    // A row line this long is no row whatever follows: judged without the rest.
    if (text.size() >= longest_line_wanted(parser)) {
        parse_line(parser, text, text.size());
        return {};
    }
    return text;
}

// Reads a regular file chunk by chunk into `parser` until it ends or the
// parser wants no more. A line cut by a chunk's end moves to the front of the
// buffer for the next read to complete; only a line 1 longer than the buffer
// makes it grow. A failed read, or a file past kMaxLogBytes (no log this
// tool wrote), is returned.
std::optional<base::SystemFailure> read_regular(int fd, const struct stat& st, LogParser& parser) {
    const auto too_large = [] { return base::rule_failure(EFBIG, base::kFileTooLarge); };
    if (st.st_size > kMaxLogBytes) return too_large();
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::string buffer(kChunkBytes, '\0');
    std::size_t kept = 0;  // the unfinished line at the front of `buffer`
    std::size_t total = 0;
    for (;;) {
        if (kept == buffer.size()) buffer.resize(buffer.size() * 2);
        const std::size_t wanted = buffer.size() - kept;
        const ssize_t got = read_some(fd, buffer.data() + kept, wanted);
        if (got < 0) return base::SystemFailure{base::Step::kRead, errno, ""};
        total += static_cast<std::size_t>(got);
        if (total > static_cast<std::size_t>(kMaxLogBytes)) return too_large();
        if (got == 0) break;
        const std::string_view rest =
            feed_lines(std::string_view(buffer.data(), kept + static_cast<std::size_t>(got)), parser);
        if (parser.done) return std::nullopt;
        // An empty rest may have no data pointer at all, which memmove must not see.
        if (!rest.empty()) std::memmove(buffer.data(), rest.data(), rest.size());
        kept = rest.size();
        // A short read once fstat's size is in: the end, without one more read.
        if (static_cast<std::size_t>(got) < wanted && total >= size) break;
    }
    if (kept > 0) parse_line(parser, std::string_view(buffer.data(), kept), kept);
    return std::nullopt;
}

// Why an opened file cannot be read to the end, if it cannot.
std::optional<base::SystemFailure> read_opened(int fd, LogParser& parser) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return base::SystemFailure{base::Step::kStat, errno, ""};
    if (!S_ISREG(st.st_mode)) return base::rule_failure(EINVAL, base::kNotRegularFile);
    return read_regular(fd, st, parser);
}

// A file that is not there is the one case the fallback may cover. One that
// is there but cannot be read (permissions, I/O, not a regular file, too
// large) is reported and ends the run: a fresh history written over it
// would destroy a log that is only out of reach. A link at the name is never
// followed, and one in a directory only when trusted; O_NONBLOCK so that a
// FIFO cannot hold the run; fstat before any read.
Slurp slurp(const std::string& file, LogParser& parser, std::vector<LoadNotice>& notices) {
    base::SystemFailure failed;
    const base::UniqueFd fd(base::open_at_name(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC, failed));
    if (fd.fd < 0 && failed.error == ENOENT) return Slurp::kMissing;
    LoadNotice refused = make_notice(LoadNotice::kUnreadable, file);
    if (fd.fd < 0) {
        refused.failure = std::move(failed);
    } else {
        try {
            std::optional<base::SystemFailure> unread = read_opened(fd.fd, parser);
            if (!unread) return Slurp::kRead;
            refused.failure = std::move(*unread);
        } catch (const std::bad_alloc&) {
            refused.kind = LoadNotice::kOutOfMemory;
        }
    }
    notices.push_back(std::move(refused));
    return Slurp::kRefused;
}

// Zero rows on the tiers' grids, the newest at (sample_time - 300) rounded
// down to 300.
void fresh_rows(Log& log, int64_t sample_time) {
    log.fill_fresh(base::sub_sat(sample_time, kFreshAge));
}

// A history with no real sample behind it: the 'x' tells the update so.
void fresh_history(Log& log, int64_t sample_time) {
    RawSample sample = log.newest_sample();
    sample.time = base::sub_sat(sample_time, kFreshAge);
    if (sample.in.empty()) {
        sample.in.assign(1, 'x');  // not = "x": GCC 12 warns falsely (-Wrestrict)
    } else {
        sample.in[0] = 'x';
    }
    log.set_newest_sample(std::move(sample));
    fresh_rows(log, sample_time);
}

// A file that loads but holds no rows keeps its sample and gets fresh rows.
void fill_if_empty(Log& log, int64_t sample_time) {
    if (log.valid_rows() == 0) fresh_rows(log, sample_time);
}

}  // namespace

FileResult load_file_result(Log& log, const std::string& file, std::vector<LoadNotice>& notices) {
    LogParser parser{log, notices, file};
    switch (slurp(file, parser, notices)) {
        case Slurp::kRead: break;
        case Slurp::kMissing: return {FileLoad::kNotLoaded, false};
        case Slurp::kRefused: return {FileLoad::kUnreadable, false};
    }
    const FileLoad result = finish(parser);
    if (result == FileLoad::kLoaded) return {result, log.valid_rows() > 0};
    return {result, parser.holds_history};
}

FileLoad load_file(Log& log, const std::string& file, std::vector<LoadNotice>& notices) {
    return load_file_result(log, file, notices).load;
}

bool log_decides(FileLoad log) { return log == FileLoad::kLoaded || log == FileLoad::kUnreadable; }

LoadChoice choose_load(const FileResult& log, const FileResult& backup) {
    if (log.load == FileLoad::kLoaded) return LoadChoice::kLog;
    if (log.load == FileLoad::kUnreadable) return LoadChoice::kUnreadable;
    if (backup.load == FileLoad::kLoaded) return LoadChoice::kBackup;
    if (backup.load == FileLoad::kUnreadable) return LoadChoice::kUnreadable;
    if (backup.load == FileLoad::kCorrupt) return LoadChoice::kCorruptBackup;
    if (log.holds_history) return LoadChoice::kDamagedLog;
    if (backup.holds_history) return LoadChoice::kDamagedBackup;
    return LoadChoice::kFresh;
}

LoadOutcome load_log(Log& log, const std::string& base_name, int64_t sample_time) {
    LoadOutcome outcome;
    std::vector<LoadNotice>& notices = outcome.notices;
    const std::string log_file = base_name + ".log";
    const std::string backup_file = base_name + ".old";
    const FileResult primary = load_file_result(log, log_file, notices);
    FileResult backup;
    if (!log_decides(primary.load)) {
        notices.push_back(make_notice(LoadNotice::kPrimaryNotLoaded));
        log.clear();
        backup = load_file_result(log, backup_file, notices);
        if (!log_decides(backup.load)) notices.push_back(make_notice(LoadNotice::kBackupNotLoaded));
    }
    switch (choose_load(primary, backup)) {
        case LoadChoice::kLog:
        case LoadChoice::kBackup:
            fill_if_empty(log, sample_time);
            break;
        case LoadChoice::kUnreadable:
        case LoadChoice::kCorruptBackup:
            outcome.loaded = false;
            break;
        case LoadChoice::kDamagedLog:
        case LoadChoice::kDamagedBackup: {
            const bool log_holds = primary.holds_history;
            notices.push_back(make_notice(LoadNotice::kDamagedKept, log_holds ? log_file : backup_file));
            outcome.loaded = false;
            break;
        }
        case LoadChoice::kFresh:
            log.clear();
            fresh_history(log, sample_time);
            outcome.fresh = true;
            break;
    }
    return outcome;
}

}  // namespace korvel::log
