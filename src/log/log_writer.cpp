// One buffer, std::to_chars, one write(): every target is rewritten every
// five minutes. The temporary file is fsynced before any rename, so at each
// instant the new or the previous log is complete on disk.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/path_walk.h"
#include "base/replace_file.h"
#include "number_text.h"

namespace korvel::log {

namespace {

// A history line: five numbers, their separators and the newline.
constexpr std::size_t kRowChars = 5 * (kInt64Chars + 1);

void append_row(std::string& buf, const Row& row) {
    append_int(buf, row.time);
    buf.push_back(' ');
    append_int(buf, row.in);
    buf.push_back(' ');
    append_int(buf, row.out);
    buf.push_back(' ');
    append_int(buf, row.in_peak);
    buf.push_back(' ');
    append_int(buf, row.out_peak);
    buf.push_back('\n');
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
                       const std::vector<Row>& rows) {
    std::string buf;
    buf.reserve(kInt64Chars + in.size() + out.size() + 3 + rows.size() * kRowChars);
    append_int(buf, time);
    buf.push_back(' ');
    buf.append(in);
    buf.push_back(' ');
    buf.append(out);
    buf.push_back('\n');
    for (const Row& row : rows) append_row(buf, row);
    return buf;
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
