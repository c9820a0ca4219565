// One buffer, std::to_chars, one write(): every target is rewritten every
// five minutes. The temporary file is fsynced before any rename, so at each
// instant the new or the previous log is complete on disk.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "korvel/fatal.h"
#include "log/replace_file.h"

namespace korvel {

namespace {

constexpr std::size_t kInt64Chars = 20;  // "-9223372036854775808"
// A history line: five numbers, their separators and the newline.
constexpr std::size_t kRowChars = 5 * (kInt64Chars + 1);

void append_int(std::string& buf, int64_t v) {
    char digits[kInt64Chars];
    const std::to_chars_result r = std::to_chars(digits, digits + kInt64Chars, v);
    buf.append(digits, r.ptr);
}

void append_row(std::string& buf, const HISTORY& row) {
    append_int(buf, row.time);
    buf.push_back(' ');
    append_int(buf, row.in);
    buf.push_back(' ');
    append_int(buf, row.out);
    buf.push_back(' ');
    append_int(buf, row.inmax);
    buf.push_back(' ');
    append_int(buf, row.outmax);
    buf.push_back('\n');
}

// The directory holding the target's files, whose entries the renames change.
std::string directory_of(const std::string& router) {
    const std::size_t slash = router.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return router.substr(0, slash);
}

[[noreturn]] void write_failed(const Target& target, int error) {
    errno = error;
    std::perror(target.program.c_str());
    std::fputs("Korvel ERROR: Can't write new log file\n", stderr);
    fail(1);
}

// A stale temporary file (left by a crash) goes first; the new one is then
// created exclusively, so nothing planted at its name is written through.
// It is on disk before anything else is touched, and gone again if not.
void write_temporary(const Target& target, const std::string& tmp, const std::string& log,
                     const std::string& text) {
    ::unlink(tmp.c_str());
    const std::optional<FileFailure> failed = write_new_file(tmp, text, log, /*durable=*/true);
    if (!failed) return;
    if (failed->step == FileFailure::kWrite) write_failed(target, failed->error);
    errno = failed->error;
    std::perror(target.program.c_str());
    std::fprintf(stderr, "Korvel ERROR: Can't open %s for write\n", tmp.c_str());
    fail(1);
}

// Makes the renames durable. Nothing is lost if this fails: both files are
// complete, so the failure is not reported.
void sync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void rotate(const Target& target, const std::string& tmp, const std::string& log,
            const std::string& old) {
    const char* program = target.program.c_str();
    // With the log gone (a run killed between the renames) the backup is the
    // only loadable copy: keep it until the new log is in place.
    struct stat st;
    const bool only_backup = ::lstat(log.c_str(), &st) != 0 && errno == ENOENT &&
                             ::lstat(old.c_str(), &st) == 0;
    if (!only_backup && ::unlink(old.c_str()) != 0) {
        std::fprintf(stderr, "Korvel WARNING: %s Can't remove %s updating log file\n", program,
                     old.c_str());
    }
    if (::rename(log.c_str(), old.c_str()) != 0) {
        std::fprintf(stderr, "Korvel WARNING: %s Can't rename %s to %s updating log file\n",
                     program, log.c_str(), old.c_str());
    }
    if (::rename(tmp.c_str(), log.c_str()) != 0) {
        std::fprintf(stderr, "Korvel WARNING: %s Can't rename %s to %s updating log file\n",
                     program, tmp.c_str(), log.c_str());
    }
}

}  // namespace

std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       const std::vector<HISTORY>& rows) {
    std::string buf;
    buf.reserve(kInt64Chars + in.size() + out.size() + 3 + rows.size() * kRowChars);
    append_int(buf, time);
    buf.push_back(' ');
    buf.append(in);
    buf.push_back(' ');
    buf.append(out);
    buf.push_back('\n');
    for (const HISTORY& row : rows) append_row(buf, row);
    return buf;
}

void replace_log(const Target& target, const std::string& text) {
    const std::string tmp = target.router + ".tmp";
    const std::string log = target.router + ".log";
    const std::string old = target.router + ".old";
    write_temporary(target, tmp, log, text);
    rotate(target, tmp, log, old);
    sync_directory(directory_of(target.router));
}

}  // namespace korvel
