// A file is read in one go when it is no longer than a written log, else in
// chunks into one reused buffer, and its lines are parsed as they come, so a
// log costs a bounded amount of memory however long it is; loading runs
// every five minutes for thousands of targets.
#include "log/load.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "base/saturate.h"
#include "base/system_failure.h"
#include "log_parser.h"
#include "store/regular_file.h"

namespace korvel::log {

namespace {

// A fresh history: the tiers' rows of zeros below (sample time - 300), each
// tier's first row on a multiple of its step.
constexpr int64_t kFreshAge = 300;  // the fresh sample lies this far back

// Largest log file read; a written log is about 80 kB.
constexpr std::size_t kMaxLogBytes = std::size_t{256} * 1024 * 1024;

enum class Slurp { kRead, kMissing, kRefused };

// Bytes read at a time from a file too long to be a written log.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Where a file's text lies once read: the storage, and the text's first
// byte and its end in it.
struct ReadText {
    std::unique_ptr<char[]> storage;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Reads a regular file into `parser` until it ends or the parser wants no
// more, leaving in `read` what it read last. A file the writer could have
// written is read whole, in one read, behind the room the writer may start
// the new text in, and the parser keeps its rows' lines. A longer one, or
// one that grows past its size while it is read, goes chunk by chunk
// through one buffer: a line cut by a chunk's end moves to the front for
// the next read to complete, and only a line 1 longer than a chunk makes the
// buffer grow. Storage is read into as it comes, never cleared first (that
// would cost as much as scanning it). A failed read, or a file past
// kMaxLogBytes (no log this tool wrote), is returned.
std::optional<base::SystemFailure> read_regular(store::RegularFile& file, LogParser& parser,
                                                ReadText& read) {
    const std::size_t file_size =
        file.st.st_size > 0 ? static_cast<std::size_t>(file.st.st_size) : 0;
    const bool whole = file_size <= kMaxKeptText;
    const std::size_t lead = whole ? kRewriteRoom : 0;
    // One byte more than the file's size, so that a short read shows its end.
    std::size_t room = whole ? file_size + 1 : kChunkBytes;
    std::unique_ptr<char[]>& storage = read.storage;
    storage = unfilled_storage<char>(lead + room + kScanPadding);
    if (whole) keep_lines(parser, storage.get(), file_size);
    const auto text = [&] { return storage.get() + lead; };
    std::size_t begin = 0;  // the first byte not fed to the parser yet
    std::size_t end = 0;    // the end of what was read
    const auto move_to_front = [&] {
        if (begin < end) std::memmove(text(), text() + begin, end - begin);
        end -= begin;
        begin = 0;
    };
    for (;;) {
        if (end == room) {
            // Longer than its size said, or a line 1 longer than a chunk.
            drop_lines(parser);
            move_to_front();
            if (end == room || room < kChunkBytes) {
                room = std::max(room * 2, kChunkBytes);
                std::unique_ptr<char[]> larger = unfilled_storage<char>(lead + room + kScanPadding);
                if (end > 0) std::memcpy(larger.get() + lead, text(), end);
                storage = std::move(larger);
            }
        }
        const std::size_t wanted = room - end;
        std::size_t got = 0;
        if (std::optional<base::SystemFailure> failed =
                store::read_some(file, text() + end, wanted, got)) {
            return failed;
        }
        if (got == 0) break;
        end += got;
        std::memset(text() + end, 0, kScanPadding);
        begin += parse_lines(parser, std::string_view(text() + begin, end - begin));
        if (parser.done) break;
        // A row line this long is no row whatever follows: judged without the rest.
        if (end - begin >= longest_line_wanted(parser)) {
            parse_line(parser, std::string_view(text() + begin, end - begin), end - begin);
            begin = end;
            if (parser.done) break;
        }
        if (parser.kept.text == nullptr) move_to_front();
        // A short read once fstat's size is in: the end, without one more read.
        if (got < wanted && file.read_so_far >= file_size) break;
    }
    if (!parser.done && begin < end) {
        parse_line(parser, std::string_view(text() + begin, end - begin), end - begin);
    }
    read.begin = lead;
    read.end = lead + end;
    return std::nullopt;
}

// A file that is not there is the one case the fallback may cover. One that
// is there but cannot be read (permissions, I/O, not a regular file, too
// large, planted by another account: the store's rules for a reader) is
// reported and ends the run: a fresh history written over it would destroy
// a log that is only out of reach.
Slurp slurp(int dir, const std::string& file, LogParser& parser,
            std::vector<LoadNotice>& notices, ReadText& read) {
    store::RegularFile opened;
    std::optional<base::SystemFailure> failed =
        store::open_regular_file(dir, file, kMaxLogBytes, opened);
    if (failed && failed->error == ENOENT) return Slurp::kMissing;
    LoadNotice refused = make_notice(LoadNotice::kUnreadable, file);
    if (failed) {
        refused.failure = std::move(*failed);
    } else {
        try {
            std::optional<base::SystemFailure> unread = read_regular(opened, parser, read);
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

FileResult load_file_result(Log& log, int dir, const std::string& file,
                            std::vector<LoadNotice>& notices) {
    LogParser parser{log, notices, file};
    ReadText read;
    switch (slurp(dir, file, parser, notices, read)) {
        case Slurp::kRead: break;
        case Slurp::kMissing: return {FileLoad::kNotLoaded, false};
        case Slurp::kRefused: return {FileLoad::kUnreadable, false};
    }
    const FileLoad result = finish(parser);
    hand_over_text(parser, std::move(read.storage), read.begin, read.end);
    if (result == FileLoad::kLoaded) return {result, log.valid_rows() > 0, parser.ends_mid_line};
    return {result, parser.holds_history, parser.ends_mid_line};
}

FileLoad load_file(Log& log, int dir, const std::string& file, std::vector<LoadNotice>& notices) {
    return load_file_result(log, dir, file, notices).load;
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

LoadOutcome load_log(Log& log, const store::Target& target, int64_t sample_time) {
    LoadOutcome outcome;
    std::vector<LoadNotice>& notices = outcome.notices;
    const std::string log_file = store::file_name(target, store::TargetFile::kLog);
    const std::string backup_file = store::file_name(target, store::TargetFile::kBackup);
    const int dir = target.dir.fd;
    const FileResult primary = load_file_result(log, dir, log_file, notices);
    outcome.primary = primary;
    FileResult backup;
    if (!log_decides(primary.load)) {
        notices.push_back(make_notice(LoadNotice::kPrimaryNotLoaded));
        log.clear();
        backup = load_file_result(log, dir, backup_file, notices);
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
    // Only a file that loaded can have run out of room for its rows.
    for (const LoadNotice& n : notices) {
        if (n.kind == LoadNotice::kNoMemoryForRows) outcome.rows_lost_to_memory = n.file;
    }
    return outcome;
}

}  // namespace korvel::log
