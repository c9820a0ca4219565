// One buffer, one write(): every target is rewritten every five minutes, and
// nearly every row of the new log is a row of the old one, whose line is
// copied as it stands, in the storage the old text was read into. The
// temporary file is fsynced before any rename, so at each instant the new or
// the previous log is complete on disk.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "base/path_walk.h"
#include "base/sys.h"
#include "number_text.h"
#include "store/file_system_sync.h"
#include "store/planted_file.h"
#include "store/replace_file.h"
#include "store/rotate_file.h"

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

// A stale temporary file (left by a crash, or the old log a crash left at
// its name) goes first, a link at its name with it; the new one is then
// created exclusively, so nothing planted there is written through. It takes
// the attributes of the regular file at `replaced`, unless another account
// planted that one, and is gone again if it cannot be written whole.
int write_temporary(int dir, const std::string& tmp, const std::string& replaced_name,
                    std::string_view text, mode_t umask,
                    std::optional<base::SystemFailure>& failed) {
    base::sys::unlinkat(dir, tmp.c_str(), 0);
    struct stat replaced {};
    const bool regular =
        base::sys::fstatat(dir, replaced_name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode) && !store::planted_refusal(dir, replaced);
    return store::create_written_file(dir, tmp, text, regular ? &replaced : nullptr, umask, failed);
}

// Makes the renames durable. Nothing is lost if this fails: both files are
// complete, so the failure is not reported.
void make_renames_durable(int dir) { (void)store::sync_directory(dir); }

// The warnings name the files as the command line did. A new log that did
// not take the log's name gives the one of its rename; otherwise the
// warnings are those the rotation has always given for what stood at the
// names: the backup's removal failed where there was none or it was not
// ours to replace, and the log's rename to it where there was no log or the
// backup could not take it.
std::vector<RotationWarning> rotation_warnings(const store::Rotation& r, const StagedLog& f) {
    const RotationWarning cannot_remove{RotationWarning::kCannotRemove, f.shown_old, ""};
    const RotationWarning cannot_keep{RotationWarning::kCannotRename, f.shown_log, f.shown_old};
    if (!r.in_place) return {{RotationWarning::kCannotRename, f.shown_tmp, f.shown_log}};
    if (!r.replaced && r.had_backup) return {cannot_keep};
    if (!r.replaced || !r.kept) return {cannot_remove, cannot_keep};
    if (!r.had_backup) return {cannot_remove};
    return {};
}

ReplaceOutcome failed_outcome(ReplaceOutcome outcome, base::SystemFailure failure) {
    const bool creating = failure.step == base::Step::kCreate ||
                          failure.step == base::Step::kOpen || failure.step == base::Step::kRule;
    outcome.status = creating ? ReplaceOutcome::kCannotCreate : ReplaceOutcome::kCannotWrite;
    outcome.failure = std::move(failure);
    return outcome;
}

// Whether the temporary `tmp` is still the file `fd` wrote.
std::optional<base::SystemFailure> still_ours(int dir, const std::string& tmp, int fd) {
    struct stat at_name {}, written {};
    if (base::sys::fstatat(dir, tmp.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0) {
        return base::SystemFailure{base::Step::kRename, errno, ""};
    }
    if (base::sys::fstat(fd, &written) != 0) return base::SystemFailure{base::Step::kRename, errno, ""};
    if (at_name.st_dev != written.st_dev || at_name.st_ino != written.st_ino) {
        return base::SystemFailure{base::Step::kRename, ESTALE, ""};
    }
    return std::nullopt;
}

std::optional<base::SystemFailure> still_ours(const StagedLog& f) {
    return still_ours(f.dir.fd, f.tmp, f.file.fd);
}

StoreOutcome store_failure(std::string file, base::SystemFailure failure) {
    StoreOutcome outcome;
    outcome.status = StoreOutcome::kNotReplaced;
    outcome.file = std::move(file);
    outcome.failure = std::move(failure);
    return outcome;
}

// The staged store takes its name, right after the log took the log's.
StoreOutcome commit_store(StagedLog& staged) {
    StagedStore& s = staged.store;
    const int dir = staged.dir.fd;
    if (std::optional<base::SystemFailure> moved = still_ours(dir, s.tmp, s.file.fd)) {
        discard_staged_store(staged);
        return store_failure(s.shown_tmp, std::move(*moved));
    }
    if (base::sys::close(std::exchange(s.file.fd, AT_FDCWD)) != 0) {
        const int error = errno;
        base::sys::unlinkat(dir, s.tmp.c_str(), 0);
        return store_failure(s.shown_tmp, base::SystemFailure{base::Step::kClose, error, ""});
    }
    if (std::optional<base::SystemFailure> refused = store::rename_over(dir, s.tmp, s.store)) {
        base::sys::unlinkat(dir, s.tmp.c_str(), 0);
        return store_failure(s.shown_store, std::move(*refused));
    }
    StoreOutcome outcome;
    outcome.status = StoreOutcome::kReplaced;
    return outcome;
}

// The names of `file` beside the log `log_name` (<last>.log) in its directory.
std::string beside_log(const std::string& log_name, const char* suffix) {
    const std::size_t log_suffix = std::strlen(store::target_file(store::TargetFile::kLog).suffix);
    return log_name.substr(0, log_name.size() - log_suffix) + suffix;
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

ReplaceOutcome stage_log(const store::Target& target, std::string_view text, mode_t umask,
                         StagedLog& staged) {
    ReplaceOutcome outcome;
    outcome.temporary = store::temporary_name(target, store::TargetFile::kLog);
    staged = StagedLog{};
    staged.shown_tmp = outcome.temporary;
    staged.shown_log = store::file_name(target, store::TargetFile::kLog);
    staged.shown_old = store::file_name(target, store::TargetFile::kBackup);
    base::Located where = base::locate(target.dir.fd, staged.shown_tmp);
    if (where.failure) return failed_outcome(std::move(outcome), std::move(*where.failure));
    // The renames act on the directory the walk found, held open, not on
    // whatever the names would lead to when looked up again.
    staged.dir.reset(base::sys::openat(where.dir.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (staged.dir.fd < 0) {
        return failed_outcome(std::move(outcome), base::SystemFailure{base::Step::kOpen, errno, ""});
    }
    const store::TargetFileRow& row = store::target_file(store::TargetFile::kLog);
    const std::string last =
        where.name.substr(0, where.name.size() - std::strlen(row.temporary_suffix));
    staged.tmp = where.name;
    staged.log = last + row.suffix;
    staged.old = last + store::target_file(store::TargetFile::kBackup).suffix;
    std::optional<base::SystemFailure> failed;
    staged.file.reset(write_temporary(staged.dir.fd, staged.tmp, staged.log, text, umask, failed));
    if (staged.file.fd < 0) return failed_outcome(std::move(outcome), std::move(*failed));
    outcome.status = ReplaceOutcome::kStaged;
    return outcome;
}

StoreOutcome stage_store(const store::Target& target, StagedLog& staged,
                         std::string_view store_text, mode_t umask) {
    const store::TargetFileRow& row = store::target_file(store::TargetFile::kBill);
    StagedStore& s = staged.store;
    s = StagedStore{};
    s.tmp = beside_log(staged.log, row.temporary_suffix);
    s.store = beside_log(staged.log, row.suffix);
    s.shown_tmp = store::temporary_name(target, store::TargetFile::kBill);
    s.shown_store = store::file_name(target, store::TargetFile::kBill);
    std::optional<base::SystemFailure> failed;
    s.file.reset(write_temporary(staged.dir.fd, s.tmp, s.store, store_text, umask, failed));
    if (s.file.fd < 0) {
        s.file.reset();
        return store_failure(s.shown_tmp, std::move(*failed));
    }
    StoreOutcome outcome;
    outcome.status = StoreOutcome::kStaged;
    return outcome;
}

ReplaceOutcome commit_staged_log(StagedLog& staged) {
    ReplaceOutcome outcome;
    outcome.temporary = staged.shown_tmp;
    if (std::optional<base::SystemFailure> moved = still_ours(staged)) {
        discard_staged_log(staged);
        return failed_outcome(std::move(outcome), std::move(*moved));
    }
    const int dir = staged.dir.fd;
    if (base::sys::close(std::exchange(staged.file.fd, AT_FDCWD)) != 0) {
        const int error = errno;
        base::sys::unlinkat(dir, staged.tmp.c_str(), 0);
        discard_staged_store(staged);
        return failed_outcome(std::move(outcome), base::SystemFailure{base::Step::kClose, error, ""});
    }
    const store::Rotation rotation =
        store::rotate_into_place(dir, {staged.tmp, staged.log, staged.old});
    outcome.warnings = rotation_warnings(rotation, staged);
    if (!rotation.in_place) {
        // Nothing was recorded: the log stays as it was, and no store may
        // count what it does not hold.
        outcome.status = ReplaceOutcome::kNotInPlace;
        outcome.failure = *rotation.failure;
        base::sys::unlinkat(dir, staged.tmp.c_str(), 0);
        if (staged.store.file.fd >= 0) {
            discard_staged_store(staged);
            outcome.store.status = StoreOutcome::kLogNotInPlace;
        }
        return outcome;
    }
    if (staged.store.file.fd >= 0) outcome.store = commit_store(staged);
    return outcome;
}

void discard_staged_store(StagedLog& staged) {
    StagedStore& s = staged.store;
    if (s.file.fd >= 0 && !still_ours(staged.dir.fd, s.tmp, s.file.fd)) {
        base::sys::unlinkat(staged.dir.fd, s.tmp.c_str(), 0);
    }
    s.file.reset();
}

void discard_staged_log(StagedLog& staged) {
    if (staged.file.fd >= 0 && !still_ours(staged)) base::sys::unlinkat(staged.dir.fd, staged.tmp.c_str(), 0);
    staged.file.reset();
    discard_staged_store(staged);
}

namespace {

// The one-shot replacement, with the store when `store_text` is given: both
// temporaries flushed before either is renamed.
ReplaceOutcome replace_durably(const store::Target& target, std::string_view text,
                               const std::string_view* store_text, mode_t umask) {
    StagedLog staged;
    ReplaceOutcome outcome = stage_log(target, text, umask, staged);
    if (outcome.status != ReplaceOutcome::kStaged) return outcome;
    StoreOutcome store;
    if (store_text != nullptr) store = stage_store(target, staged, *store_text, umask);
    // On disk before anything else is touched, and gone again if not.
    if (base::sys::fsync(staged.file.fd) != 0) {
        const int error = errno;
        discard_staged_log(staged);
        return failed_outcome(std::move(outcome), base::SystemFailure{base::Step::kFsync, error, ""});
    }
    if (staged.store.file.fd >= 0 && base::sys::fsync(staged.store.file.fd) != 0) {
        store = store_failure(staged.store.shown_tmp,
                              base::SystemFailure{base::Step::kFsync, errno, ""});
        discard_staged_store(staged);
    }
    outcome = commit_staged_log(staged);
    if (store.status == StoreOutcome::kNotReplaced) outcome.store = std::move(store);
    if (outcome.status == ReplaceOutcome::kReplaced) make_renames_durable(staged.dir.fd);
    return outcome;
}

}  // namespace

ReplaceOutcome replace_log(const store::Target& target, std::string_view text, mode_t umask) {
    return replace_durably(target, text, nullptr, umask);
}

ReplaceOutcome replace_log_and_store(const store::Target& target, std::string_view text,
                                     std::string_view store_text, mode_t umask) {
    return replace_durably(target, text, &store_text, umask);
}

std::optional<base::SystemFailure> replace_store(const store::Target& target,
                                                 std::string_view store_text, mode_t umask) {
    const store::TargetFileRow& row = store::target_file(store::TargetFile::kBill);
    const base::Located where =
        base::locate(target.dir.fd, store::temporary_name(target, row.file));
    if (where.failure) return where.failure;
    const int dir = where.dir.fd;
    const std::string& tmp = where.name;
    const std::string store =
        tmp.substr(0, tmp.size() - std::strlen(row.temporary_suffix)) + row.suffix;
    std::optional<base::SystemFailure> failed;
    const int fd = write_temporary(dir, tmp, store, store_text, umask, failed);
    if (fd < 0) return failed;
    const auto give_up = [&](base::Step step, int error) {
        base::sys::unlinkat(dir, tmp.c_str(), 0);
        return base::SystemFailure{step, error, ""};
    };
    if (base::sys::fsync(fd) != 0) {
        const int error = errno;
        base::sys::close(fd);
        return give_up(base::Step::kFsync, error);
    }
    if (base::sys::close(fd) != 0) return give_up(base::Step::kClose, errno);
    if (std::optional<base::SystemFailure> refused = store::rename_over(dir, tmp, store)) {
        base::sys::unlinkat(dir, tmp.c_str(), 0);
        return refused;
    }
    make_renames_durable(dir);
    return std::nullopt;
}

}  // namespace korvel::log
