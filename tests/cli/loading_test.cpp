// Loading through the built binary: what a caller sees on standard error and
// in the exit status for damaged, missing and unreadable logs and backups,
// and that loading alone never writes a log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "korvel_run.h"
#include "sanitizer.h"

namespace korvel::testing {
namespace {

using namespace std::string_literals;

// What stands at <base>.log or <base>.old before the run.
struct File {
    enum Kind { kMissing, kText, kDirectory } kind = kMissing;
    std::string text;
};

File text(std::string t) { return File{File::kText, std::move(t)}; }
const File kNone{};
const File kDir{File::kDirectory, ""};

const File kGood = text("1000000000 5 7\n1000000000 1 2\n999999700 1 2\n");
const File kLineOneOnly = text("1000000000 5 7\n");
const File kEmpty = text("");
const File kCut = text("1000000000 5 7\n1000000000 1 2\n99999");          // cut mid-row
const File kDisorder = text("1000000000 5 7\n999999700 1 2\n999999800 1 2\n");
const File kBadTop = text("1000000000 5\n1000000000 1 2\n999999700 1 2\n");
const File kBadTopBlank = text("1000000000 5\n \t \n\n");
// White space with no newline at its end: the reader's last, unfinished piece.
const File kBadTopBlankTail = text("1000000000 5\n\n  ");
// A row only after more white space than one read brings in.
const File kBadTopFarRow = text("1000000000 5\n" + std::string(100000, ' ') + "\n999999700 1 2\n");
const File kGarbage = text("\x7f" "ELF\x02\x01 binary junk\x01\xff\n\x00\x00\x13\n"s);

const std::string W1 = "Korvel WARNING: korvel could not read the primary log file for target\n";
const std::string W2 = "Korvel WARNING: korvel The backup log file for target was invalid as well\n";
const std::string kDirLog = "Korvel ERROR: korvel can't read target.log: not a regular file\n";
const std::string kDirOld = "Korvel ERROR: korvel can't read target.old: not a regular file\n";
const std::string kKeptLog =
    "Korvel ERROR: korvel won't start a fresh history over target.log, which is damaged\n";
const std::string kKeptOld =
    "Korvel ERROR: korvel won't start a fresh history over target.old, which is damaged\n";
const std::string kReLog = "Read Error: File target.log lin 1\n";
const std::string kReOld = "Read Error: File target.old lin 1\n";
const std::string kNotARow3 =
    "Korvel ERROR: korvel found target's log file was corrupt\n          line 3 is not a history row\n";
const std::string kDisorderMsg =
    "Korvel ERROR: korvel found target's log file was corrupt\n          or not in sorted "
    "order:\ntime: 999999800.";

// Line `n` (from 1) of `text`, without its newline.
std::string line_of(const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

std::string replace_line(std::string text, int n, const std::string& with) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, with);
}

void place(const TempDir& dir, const std::string& name, const File& f) {
    if (f.kind == File::kText) write_file(dir.file(name), f.text);
    if (f.kind == File::kDirectory) std::filesystem::create_directory(dir.file(name));
}

// Loading must leave both files as they were and write no new log.
void expect_untouched(const TempDir& dir, const std::string& name, const File& f) {
    if (f.kind == File::kText) {
        EXPECT_EQ(read_file(dir.file(name)), f.text) << name;
    } else {
        EXPECT_EQ(file_exists(dir.file(name)), f.kind == File::kDirectory) << name;
    }
}

struct Case {
    const char* why;
    File log;
    File old;
    std::string err;
    int status;
};

TEST(LoadingRun, MessagesAndStatusForEachKindOfLog) {
    const Case cases[] = {
        {"good log", kGood, kNone, "", 0},
        {"good log: the backup is never looked at", kGood, kGarbage, "", 0},
        {"line 1 alone loads (fresh rows, silently)", kLineOneOnly, kNone, "", 0},
        {"first run: nothing there", kNone, kNone, W1 + W2, 0},
        {"missing log, good backup", kNone, kGood, W1, 0},
        {"a directory at the log: not readable, the run ends", kDir, kNone, kDirLog, 1},
        {"a directory at the log: the backup is not tried either", kDir, kGood, kDirLog, 1},
        {"empty log", kEmpty, kNone, kReLog + W1 + W2, 0},
        {"empty log, good backup", kEmpty, kGood, kReLog + W1, 0},
        {"cut log: its history is kept, the run ends", kCut, kNone, kNotARow3 + W1 + W2 + kKeptLog,
         1},
        {"cut log, good backup", kCut, kGood, kNotARow3 + W1, 0},
        {"disordered log", kDisorder, kNone, kDisorderMsg + W1 + W2 + kKeptLog, 1},
        {"disordered log, good backup", kDisorder, kGood, kDisorderMsg + W1, 0},
        {"garbage log: its second line is no white space", kGarbage, kNone,
         kReLog + W1 + W2 + kKeptLog, 1},
        {"bad line 1 over rows", kBadTop, kNone, kReLog + W1 + W2 + kKeptLog, 1},
        {"bad line 1 over white space only: a fresh history", kBadTopBlank, kNone,
         kReLog + W1 + W2, 0},
        {"bad line 1 over white space without a last newline: a fresh history", kBadTopBlankTail,
         kNone, kReLog + W1 + W2, 0},
        {"bad line 1 over a row past the first read: kept", kBadTopFarRow, kNone,
         kReLog + W1 + W2 + kKeptLog, 1},
        {"cut log, empty backup", kCut, kEmpty, kNotARow3 + W1 + kReOld + W2 + kKeptLog, 1},
        {"cut log, bad line 1 over the backup's rows: the log is named", kCut, kBadTop,
         kNotARow3 + W1 + kReOld + W2 + kKeptLog, 1},
        {"missing log, bad line 1 over the backup's rows", kNone, kBadTop,
         W1 + kReOld + W2 + kKeptOld, 1},
        {"empty log, bad line 1 over the backup's rows", kEmpty, kBadTop,
         kReLog + W1 + kReOld + W2 + kKeptOld, 1},
        {"garbage log, good backup", kGarbage, kGood, kReLog + W1, 0},
        {"missing log, empty backup", kNone, kEmpty, W1 + kReOld + W2, 0},
        {"missing log, garbage backup", kNone, kGarbage, W1 + kReOld + W2 + kKeptOld, 1},
        {"missing log, a directory at the backup", kNone, kDir, W1 + kDirOld, 1},
        {"missing log, cut backup: refuses to start over", kNone, kCut, W1 + kNotARow3 + W2, 1},
        {"missing log, disordered backup", kNone, kDisorder, W1 + kDisorderMsg + W2, 1},
        {"disordered log and backup", kDisorder, kDisorder,
         kDisorderMsg + W1 + kDisorderMsg + W2, 1},
        {"garbage log, cut backup", kGarbage, kCut, kReLog + W1 + kNotARow3 + W2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        place(dir, "target.log", c.log);
        place(dir, "target.old", c.old);
        const Result r = run_korvel({dir.path, "target"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        expect_untouched(dir, "target.log", c.log);
        expect_untouched(dir, "target.old", c.old);
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
}

// Root reads a file of mode 000, so as root the binary runs as nobody
// (through setpriv, output streams merged: stdout must be empty anyway).
Result run_unprivileged(const TempDir& dir) {
    if (::geteuid() != 0) return run_korvel({dir.path, "target"});
    ::chmod(dir.path.c_str(), 0755);
    // bash's exec -a keeps word 0 "korvel", as run_korvel gives it.
    std::string cmd =
        "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'exec -a korvel \"$0\" "
        "\"$@\"' '";
    cmd += testing::korvel_binary();
    cmd += "' '";
    cmd += dir.path;
    cmd += "' target 2>&1; echo \"status $?\"";
    Result r;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.err.append(buf, n);
        ::pclose(p);
    }
    const std::size_t at = r.err.rfind("status ");
    if (at == std::string::npos) return r;
    r.status = std::stoi(r.err.substr(at + 7));
    r.err.erase(at);
    return r;
}

// A log out of the run's reach is not missing: starting afresh would
// replace it, so the run ends before any command.
TEST(LoadingRun, UnreadableByPermissions) {
    TempDir dir;
    write_file(dir.file("target.log"), kGood.text);
    ::chmod(dir.file("target.log").c_str(), 0);
    const Result r = run_unprivileged(dir);
    EXPECT_EQ(r.err, "Korvel ERROR: korvel can't read target.log: Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

TEST(LoadingRun, BaseNamesAreNotCutShort) {
    const std::string name(200, 'n');  // well past 123 characters
    TempDir dir;
    const Result missing = run_korvel({dir.path, name});
    EXPECT_EQ(missing.err,
              "Korvel WARNING: korvel could not read the primary log file for " + name +
                  "\nKorvel WARNING: korvel The backup log file for " + name +
                  " was invalid as well\n");
    EXPECT_EQ(missing.status, 0);

    write_file(dir.file(name + ".log"), kDisorder.text);
    write_file(dir.file(name + ".old"), kGood.text);
    const Result found = run_korvel({dir.path, name});
    EXPECT_EQ(found.err, "Korvel ERROR: korvel found " + name +
                             "'s log file was corrupt\n          or not in sorted order:\n"
                             "time: 999999800.Korvel WARNING: korvel could not read the primary "
                             "log file for " + name + "\n");
    EXPECT_EQ(found.status, 0);
}

// A full log the tool wrote, damaged in place with no backup beside it: the
// run refuses before its update, leaves every byte, and refuses again.
TEST(LoadingRun, ADamagedFullLogWithoutBackupIsNeverReplaced) {
    const struct {
        const char* why;
        std::string (*damage)(std::string);
        std::string err;
    } cases[] = {
        {"line 1000 is garbage",
         [](std::string t) { return replace_line(t, 1000, "garbage"); },
         "Korvel ERROR: korvel found target's log file was corrupt\n          line 1000 is not a "
         "history row\n"},
        {"line 1 is garbage", [](std::string t) { return replace_line(t, 1, "garbage"); },
         kReLog},
        {"rows 10 and 11 swapped",
         [](std::string t) {
             const std::string ten = line_of(t, 10);
             return replace_line(replace_line(t, 10, line_of(t, 11)), 11, ten);
         },
         "Korvel ERROR: korvel found target's log file was corrupt\n          or not in sorted "
         "order:\ntime: 999997500."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        ASSERT_EQ(run_korvel({dir.path, "target", "1000000000", "r", "1000", "1000", "100000"})
                      .status, 0);
        std::filesystem::remove(dir.file("target.old"));
        const std::string damaged = c.damage(read_file(dir.file("target.log")));
        write_file(dir.file("target.log"), damaged);
        for (int run = 0; run < 2; ++run) {
            const Result r =
                run_korvel({dir.path, "target", "1000000300", "u", "5000", "5000", "100000"});
            EXPECT_EQ(r.err, c.err + W1 + W2 + kKeptLog);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(read_file(dir.file("target.log")), damaged);
            EXPECT_FALSE(file_exists(dir.file("target.old")));
            EXPECT_FALSE(file_exists(dir.file("target.tmp")));
        }
    }
}

// An imported history of two years in hourly rows, 17520 of them: more than
// the storage holds at first, so loading it grows the storage six times.
std::string hourly_log() {
    std::string text = "1000000000 5 7\n";
    for (int k = 0; k < 17520; ++k) {
        text += std::to_string(1000000000 - 3600LL * k) + " " + std::to_string(1000 + k % 97) +
                " " + std::to_string(2000 + k % 89) + " 3000 4000\n";
    }
    return text;
}

// Address spaces from one too small to start the binary to one that holds
// the whole history: in between, loading loses the older rows to a failed
// growth. A run that would write the log then refuses and writes nothing;
// one that only reads goes on with the warning.
TEST(LoadingRun, RowsLostForWantOfMemoryAreNeverWrittenOver) {
#ifdef KORVEL_ASAN
    GTEST_SKIP() << "AddressSanitizer needs far more address space than this limits";
#endif
    const std::string log = hourly_log();
    const std::string lost =
        "Korvel WARNING: (pay attention to this)\n"
        "WARNING: korvel found t's log file had too many entries, data discarded\n";
    const std::string refused = lost + "Korvel ERROR: Out of memory reading t.log\n";
    const struct {
        const char* why;
        std::vector<std::string> commands;
        bool writes;
    } runs[] = {
        {"an update", {"u", "5000", "6000", "100000"}, true},
        {"test data", {"r", "1000", "1000", "100000"}, true},
        {"loading alone", {}, false},
    };
    int lost_runs = 0;
    for (rlim_t kib = 1024; kib <= 8192; kib += 64) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(run.why) + " in " + std::to_string(kib) + " KiB");
            TempDir dir, scratch;
            write_file(dir.file("t.log"), log);
            std::vector<std::string> words{dir.path, "t", "1000003600"};
            words.insert(words.end(), run.commands.begin(), run.commands.end());
            ChildSetup setup;
            setup.address_space_limit = kib * 1024;
            const Result r = run_child(words, setup, scratch);
            if (r.err.rfind(lost, 0) != 0) continue;  // did not start, or loaded every row
            ++lost_runs;
            EXPECT_EQ(r.err, run.writes ? refused : lost);
            EXPECT_EQ(r.status, run.writes ? 1 : 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_file(dir.file("t.log")), log);
            EXPECT_FALSE(file_exists(dir.file("t.old")));
            EXPECT_FALSE(file_exists(dir.file("t.tmp")));
        }
    }
    EXPECT_GT(lost_runs, 0) << "no address space made loading lose rows";
}

// A log of 256 MiB without a newline (a sparse file: no disk is spent) is
// refused at line 1 once it passes 64 KiB, in an address space a twentieth
// of its size, and is neither changed nor taken for history.
TEST(LoadingRun, ALine1Of256MiBIsRefusedWithoutBeingHeld) {
#ifdef KORVEL_ASAN
    GTEST_SKIP() << "AddressSanitizer needs far more address space than this limits";
#endif
    TempDir dir, scratch;
    const std::string log = dir.file("target.log");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{256} << 20), 0);
    ASSERT_EQ(::close(fd), 0);
    ChildSetup setup;
    setup.address_space_limit = 12 << 20;
    const Result r = run_child({dir.path, "target", "1000000000"}, setup, scratch);
    EXPECT_EQ(r.err, kReLog + W1 + W2);
    EXPECT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{256} << 20);
    EXPECT_EQ(st.st_blocks, 0);  // never written
}

}  // namespace
}  // namespace korvel::testing
