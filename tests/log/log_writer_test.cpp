// The log text byte for byte, and the replacement on a real directory:
// the rotation with its warnings, the write and open failures that leave
// log and backup untouched, and names of any length.
#include "log/log_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "korvel/fatal.h"
#include "korvel_run.h"

namespace korvel {
namespace {

using testing::TempDir;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct FormatCase {
    const char* why;
    int64_t time;
    std::string in, out;
    std::vector<HISTORY> rows;
    std::string text;
};

const FormatCase kFormats[] = {
    {"line 1 only: time and the raw texts as given", 1000000200, "+0123", "-5", {},
     "1000000200 +0123 -5\n"},
    {"rows: time in out inmax outmax, percent never written", 1000000200, "1", "2",
     {{1000000200, 10, 20, 99, 30, 40}, {1000000000, 0, 0, 0, 0, 0}},
     "1000000200 1 2\n1000000200 10 20 30 40\n1000000000 0 0 0 0\n"},
    {"time 0 and 2^31 - 1, the ends of the 32-bit range", 2147483647, "0", "0",
     {{2147483647, 1, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 0}},
     "2147483647 0 0\n2147483647 1 1 1 1\n0 0 0 0 0\n"},
    {"2^31 and beyond: plain decimal, no 32-bit wrap", 2147483648, "0", "0",
     {{4102444800, 1, 1, 0, 1, 1}}, "2147483648 0 0\n4102444800 1 1 1 1\n"},
    {"negative times and the int64 limits, signed", -5, "0", "0",
     {{-300, kMin, kMax, 0, -1, kMax}}, "-5 0 0\n-300 -9223372036854775808 "
                                        "9223372036854775807 -1 9223372036854775807\n"},
};

TEST(LogWriter, Format) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(format_log(c.time, c.in, c.out, c.rows), c.text);
    }
}

const std::string kPrevious = "1 a b\n";
const std::string kBackup = "0 a b\n";
const std::string kNew = "2 c d\n";

// Runs replace_log and returns its stderr; `status` gets the Fatal status
// or -1 when it returned.
std::string replace(const Target& t, const std::string& text, int& status) {
    status = -1;
    ::testing::internal::CaptureStderr();
    try {
        replace_log(t, text);
    } catch (const Fatal& f) {
        status = f.status;
    }
    return ::testing::internal::GetCapturedStderr();
}

TEST(LogWriter, RotationWarnsUntilLogAndBackupExist) {
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    const std::string log = t.router + ".log", old = t.router + ".old", tmp = t.router + ".tmp";
    int status = 0;

    // First time: nothing to remove, nothing to rename to the backup.
    EXPECT_EQ(replace(t, "1 first\n", status),
              "Korvel WARNING: korvel Can't remove " + old + " updating log file\n"
              "Korvel WARNING: korvel Can't rename " + log + " to " + old + " updating log file\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(read_file(log), "1 first\n");
    EXPECT_FALSE(file_exists(tmp));

    // Second time: still no backup to remove; the log becomes the backup.
    EXPECT_EQ(replace(t, "2 second\n", status),
              "Korvel WARNING: korvel Can't remove " + old + " updating log file\n");
    EXPECT_EQ(read_file(log), "2 second\n");
    EXPECT_EQ(read_file(old), "1 first\n");

    // From then on, silent.
    EXPECT_EQ(replace(t, "3 third\n", status), "");
    EXPECT_EQ(read_file(log), "3 third\n");
    EXPECT_EQ(read_file(old), "2 second\n");
    EXPECT_FALSE(file_exists(tmp));
}

// A run killed between its renames leaves only the backup. The next
// replacement must not remove that last copy before its new log is in place.
TEST(LogWriter, BackupKeptWhileItIsTheOnlyCopy) {
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    const std::string log = t.router + ".log", old = t.router + ".old";
    write_file(old, "1 only copy\n");
    int status = 0;
    EXPECT_EQ(replace(t, "2 new\n", status),
              "Korvel WARNING: korvel Can't rename " + log + " to " + old + " updating log file\n");
    EXPECT_EQ(read_file(log), "2 new\n");
    EXPECT_EQ(read_file(old), "1 only copy\n");
    EXPECT_EQ(replace(t, "3 next\n", status), "");  // and the usual rotation after it
    EXPECT_EQ(read_file(old), "2 new\n");
}

// A file-size limit below the text's size, for this process only: the
// write fails with EFBIG (SIGXFSZ ignored, as the binary ignores it).
struct SizeLimit {
    explicit SizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{bytes, saved.rlim_max};
        ok = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~SizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
    }
    rlimit saved{};
    void (*old_handler)(int) = nullptr;
    bool ok = false;
};

TEST(LogWriter, WriteFailureLeavesLogAndBackupAndNoTemporaryFile) {
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    write_file(t.router + ".log", kPrevious);
    write_file(t.router + ".old", kBackup);
    int status = 0;
    std::string err;
    {
        // Room for the captured message, not for the text.
        const SizeLimit limit(4096);
        ASSERT_TRUE(limit.ok);
        err = replace(t, std::string(65536, '9') + "\n", status);
    }
    EXPECT_EQ(err, "korvel: File too large\nKorvel ERROR: Can't write new log file\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(t.router + ".log"), kPrevious);
    EXPECT_EQ(read_file(t.router + ".old"), kBackup);
    EXPECT_FALSE(file_exists(t.router + ".tmp"));
}

TEST(LogWriter, OpenFailureNamesTheTemporaryFile) {
    // A directory at the name can be neither removed as a stale file nor
    // created over.
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    write_file(t.router + ".log", kPrevious);
    ASSERT_EQ(::mkdir((t.router + ".tmp").c_str(), 0755), 0);
    int status = 0;
    EXPECT_EQ(replace(t, kNew, status), "korvel: File exists\nKorvel ERROR: Can't open " +
                                            t.router + ".tmp for write\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(t.router + ".log"), kPrevious);
}

TEST(LogWriter, ALinkAtTheTemporaryNameIsRemovedNotFollowed) {
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    write_file(dir.file("victim"), "precious");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), (t.router + ".tmp").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), (t.router + ".log").c_str()), 0);
    int status = 0;
    replace(t, kNew, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(read_file(dir.file("victim")), "precious");
    EXPECT_FALSE(file_exists(dir.file("nowhere")));
    struct stat st {};
    ASSERT_EQ(::lstat((t.router + ".log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(t.router + ".log"), kNew);
}

TEST(LogWriter, EachRotationStepRunsAfterAFailedOne) {
    // A backup that is a non-empty directory can neither be removed nor
    // replaced by the log; the new file still becomes the log.
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    const std::string log = t.router + ".log", old = t.router + ".old";
    write_file(log, kPrevious);
    ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
    write_file(old + "/keep", "x");
    int status = 0;
    EXPECT_EQ(replace(t, kNew, status),
              "Korvel WARNING: korvel Can't remove " + old + " updating log file\n"
              "Korvel WARNING: korvel Can't rename " + log + " to " + old + " updating log file\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(read_file(log), kNew);
}

TEST(LogWriter, LongBaseNames) {
    // Far beyond 123 characters: names are not cut.
    TempDir dir;
    const Target t{"korvel", dir.file(std::string(200, 'n'))};
    int status = 0;
    replace(t, kNew, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(read_file(t.router + ".log"), kNew);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(LogWriter, NewLogKeepsTheModeOfTheLogItReplaces) {
    TempDir dir;
    const Target t{"korvel", dir.file("target")};
    const mode_t saved = ::umask(022);
    int status = 0;
    replace(t, kNew, status);  // the first log: 0666 less the umask
    const mode_t first = mode_of(t.router + ".log");
    ASSERT_EQ(::chmod((t.router + ".log").c_str(), 0640), 0);
    replace(t, kNew, status);  // the next one: the mode the operator gave the log
    const mode_t next = mode_of(t.router + ".log");
    ::umask(saved);
    EXPECT_EQ(first, 0644u);
    EXPECT_EQ(next, 0640u);
    EXPECT_EQ(mode_of(t.router + ".old"), 0640u);
}

}  // namespace
}  // namespace korvel
