// One buffer, one write(): every target is rewritten every five minutes, and
// nearly every row of the new log is a row of the old one, whose line is
// copied as it stands. The temporary file is fsynced before any rename, so at each
// instant the new or the previous log is complete on disk.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/path_walk.h"
#include "base/replace_file.h"
#include "number_text.h"

namespace korvel::log {

namespace {

// A history line: five numbers, their separators and the newline.
constexpr std::size_t kRowChars = 5 * (kInt64Chars + 1);

// One row's line, formatted on the stack and appended at once: a single
// capacity check a row, in a text reserved for the whole log.
void append_row(std::string& text, const Row& row) {
    char line[kRowChars];
    char* at = line;
    for (const int64_t v : {row.time, row.in, row.out, row.in_peak}) {
        at = write_int(at, v);
        *at++ = ' ';
    }
    at = write_int(at, row.out_peak);
    *at++ = '\n';
    text.append(line, at);
}

std::string line_one(int64_t time, std::string_view in, std::string_view out, std::size_t rows) {
    std::string text;
    text.reserve(kInt64Chars + in.size() + out.size() + 3 + rows * kRowChars);
    char digits[kInt64Chars];
    text.append(digits, write_int(digits, time));
    text.push_back(' ');
    text.append(in);
    text.push_back(' ');
    text.append(out);
    text.push_back('\n');
    return text;
}

bool same(const Row& a, const Row& b) {
    return a.time == b.time && a.in == b.in && a.out == b.out && a.in_peak == b.in_peak &&
           a.out_peak == b.out_peak;
}

// The target's files by their names in the directory that holds them, as
// the walk found it: the renames and the removal act on that directory, not
// on whatever the names would lead to when looked up again.
struct TargetFiles {
    base::Located where;
    std::string tmp, log, old;
};

TargetFiles target_files(const std::string& base_name) {
    TargetFiles f;
    f.where = base::locate(base_name + ".tmp");
    if (f.where.failure) return f;
    const std::string last = f.where.name.substr(0, f.where.name.size() - 4);
    f.tmp = f.where.name;
    f.log = last + ".log";
    f.old = last + ".old";
    return f;
}

// A stale temporary file (left by a crash) goes first, a link at its name
// with it; the new one is then created exclusively, so nothing planted there
// is written through. It is on disk before anything else is touched, and
// gone again if not.
std::optional<base::SystemFailure> write_temporary(const TargetFiles& f, const std::string& text) {
    const int dir = f.where.dir.fd;
    ::unlinkat(dir, f.tmp.c_str(), 0);
    struct stat replaced {};
    const bool regular = ::fstatat(dir, f.log.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(replaced.st_mode);
    return base::write_new_file(dir, f.tmp, text, regular ? &replaced : nullptr,
                                /*durable=*/true);
}

// Makes the renames durable. Nothing is lost if this fails: both files are
// complete, so the failure is not reported.
void sync_directory(const base::Located& where) {
    const int fd = ::openat(where.dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The warnings name the files as the command line did.
std::vector<RotationWarning> rotate(const TargetFiles& f, const std::string& base_name) {
    const int dir = f.where.dir.fd;
    const std::string tmp = base_name + ".tmp";
    const std::string log = base_name + ".log";
    const std::string old = base_name + ".old";
    std::vector<RotationWarning> warnings;
    // With the log gone (a run killed between the renames) the backup is the
    // only loadable copy: keep it until the new log is in place.
    struct stat st;
    const bool only_backup = ::fstatat(dir, f.log.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                             errno == ENOENT &&
                             ::fstatat(dir, f.old.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!only_backup && ::unlinkat(dir, f.old.c_str(), 0) != 0) {
        warnings.push_back({RotationWarning::kCannotRemove, old, ""});
    }
    if (::renameat(dir, f.log.c_str(), dir, f.old.c_str()) != 0) {
        warnings.push_back({RotationWarning::kCannotRename, log, old});
    }
    if (::renameat(dir, f.tmp.c_str(), dir, f.log.c_str()) != 0) {
        warnings.push_back({RotationWarning::kCannotRename, tmp, log});
    }
    return warnings;
}

}  // namespace

std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       std::span<const Row> rows) {
    std::string text = line_one(time, in, out, rows.size());
    for (const Row& row : rows) append_row(text, row);
    return text;
}

std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       std::span<const Row> rows, const Log& loaded) {
    std::string text = line_one(time, in, out, rows.size());
    const RowText& kept = loaded.row_text();
    const std::span<const Row> old = loaded.rows();
    // Both run newest first: the old row a new one may equal is the first
    // not newer than it, and the rows after them may follow in step.
    const std::size_t kept_rows = kept.line_count;
    std::size_t j = 0;
    for (std::size_t i = 0; i < rows.size();) {
        while (j < kept_rows && old[j].time > rows[i].time) ++j;
        // The run of rows from i on that are old rows from j on, as written.
        const std::size_t run_end = std::min(kept_rows, j + (rows.size() - i));
        std::size_t k = j;
        while (k < run_end && kept.written(k) && same(old[k], rows[i + (k - j)])) ++k;
        if (k > j) {
            text.append(kept.rows_text(j, k));
            i += k - j;
            j = k;
            continue;
        }
        append_row(text, rows[i]);
        ++i;
    }
    return text;
}

ReplaceOutcome replace_log(const std::string& base_name, const std::string& text) {
    ReplaceOutcome outcome;
    outcome.temporary = base_name + ".tmp";
    const TargetFiles files = target_files(base_name);
    std::optional<base::SystemFailure> failed = files.where.failure;
    if (!failed) failed = write_temporary(files, text);
    if (failed) {
        const bool creating = failed->step == base::Step::kCreate ||
                              failed->step == base::Step::kOpen ||
                              failed->step == base::Step::kRule;
        outcome.status = creating ? ReplaceOutcome::kCannotCreate : ReplaceOutcome::kCannotWrite;
        outcome.failure = std::move(*failed);
        return outcome;
    }
    outcome.warnings = rotate(files, base_name);
    sync_directory(files.where);
    return outcome;
}

}  // namespace korvel::log
