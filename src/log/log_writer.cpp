// One buffer, std::to_chars, one write(): every target is rewritten every
// five minutes. The temporary file is fsynced before any rename, so at each
// instant the new or the previous log is complete on disk.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "log/replace_file.h"

namespace korvel::log {

namespace {

constexpr std::size_t kInt64Chars = 20;  // "-9223372036854775808"
// A history line: five numbers, their separators and the newline.
constexpr std::size_t kRowChars = 5 * (kInt64Chars + 1);

void append_int(std::string& buf, int64_t v) {
    char digits[kInt64Chars];
    const std::to_chars_result r = std::to_chars(digits, digits + kInt64Chars, v);
    buf.append(digits, r.ptr);
}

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

// The directory holding the target's files, whose entries the renames change.
std::string directory_of(const std::string& base_name) {
    const std::size_t slash = base_name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return base_name.substr(0, slash);
}

// A stale temporary file (left by a crash) goes first; the new one is then
// created exclusively, so nothing planted at its name is written through.
// It is on disk before anything else is touched, and gone again if not.
std::optional<FileFailure> write_temporary(const std::string& tmp, const std::string& log,
                                           const std::string& text) {
    ::unlink(tmp.c_str());
    return write_new_file(tmp, text, log, /*durable=*/true);
}

// Makes the renames durable. Nothing is lost if this fails: both files are
// complete, so the failure is not reported.
void sync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::vector<RotationWarning> rotate(const std::string& tmp, const std::string& log,
                                    const std::string& old) {
    std::vector<RotationWarning> warnings;
    // With the log gone (a run killed between the renames) the backup is the
    // only loadable copy: keep it until the new log is in place.
    struct stat st;
    const bool only_backup = ::lstat(log.c_str(), &st) != 0 && errno == ENOENT &&
                             ::lstat(old.c_str(), &st) == 0;
    if (!only_backup && ::unlink(old.c_str()) != 0) {
        warnings.push_back({RotationWarning::kCannotRemove, old, ""});
    }
    if (::rename(log.c_str(), old.c_str()) != 0) {
        warnings.push_back({RotationWarning::kCannotRename, log, old});
    }
    if (::rename(tmp.c_str(), log.c_str()) != 0) {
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
    const std::string log = base_name + ".log";
    const std::string old = base_name + ".old";
    if (const std::optional<FileFailure> failed = write_temporary(outcome.temporary, log, text)) {
        outcome.status = failed->step == FileFailure::kCreate ? ReplaceOutcome::kCannotCreate
                                                              : ReplaceOutcome::kCannotWrite;
        outcome.error = failed->error;
        return outcome;
    }
    outcome.warnings = rotate(outcome.temporary, log, old);
    sync_directory(directory_of(base_name));
    return outcome;
}

}  // namespace korvel::log
