// Writes that fail: a file-size limit, a full or read-only file system, a
// directory the run may not write. Each failure has its exact message and
// status; the log, its backup and an earlier image stay byte for byte as
// they were, and no temporary file is left behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "private_tmpfs.h"

namespace korvel {
namespace {

using testing::ChildSetup;
using testing::failed_call;
using testing::fill_leaving;
using testing::private_tmpfs;
using testing::Result;
using testing::TempDir;

constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;
constexpr uid_t kNobody = 65534;

const std::string kWriteFailed = "Korvel ERROR: Can't write new log file\n";

std::vector<std::string> graph_words(const std::string& dir) {
    // At the newest row's time: a later one would read ahead of the data.
    return {dir,       "target",    std::to_string(testing::kSeedTime),
            "p",       "graph.png", "1250000",
            "1250000", "400",       "100",
            "1",       "1",         "0",
            "300",     "1",         "4",
            "1"};
}

struct IoCase {
    const char* why;
    // Prepares `dir`; returns the directory the run works in (dir.path or
    // one below it), with `setup` adjusted for the child, or "" to skip,
    // with the reason in `why_not`.
    std::function<std::string(const TempDir& dir, ChildSetup& setup, std::string& why_not)> arrange;
    bool graph;  // a graph command instead of an update
    int status;
    std::string err;
    int summary_lines;  // lines on stdout: a graph prints before it writes
};

// What stands at the image's name before a graph run; a failed run keeps it.
const std::string kOldImage = "an earlier image";

std::string seeded(const TempDir& dir) {
    testing::seed_target(dir);
    testing::write_file(dir.file("graph.png"), kOldImage);
    return dir.path;
}

std::string as_nobody_in_unwritable_dir(const TempDir& dir, ChildSetup& setup,
                                        std::string& why_not) {
    testing::seed_target(dir);
    if (::geteuid() == 0) {
        // Root writes anywhere; the run goes as nobody into root's directory.
        ::chmod(dir.path.c_str(), 0755);
        setup.as_user = kNobody;
    } else {
        ::chmod(dir.path.c_str(), 0555);
        if (::access(dir.path.c_str(), W_OK) == 0) {
            why_not = "a directory of mode 0555 is still writable to this account";
            return "";
        }
    }
    return dir.path;
}

std::string on_tmpfs(const TempDir& dir, std::size_t spare, bool read_only, std::string& why_not) {
    const std::string fs = dir.file("fs");
    if (::mkdir(fs.c_str(), 0755) != 0) {
        why_not = failed_call("no mount point", "mkdir");
        return "";
    }
    why_not = private_tmpfs(fs, 1 << 20);
    if (!why_not.empty()) return "";
    testing::write_file(fs + "/target.log", testing::seeded_log());
    testing::write_file(fs + "/target.old", testing::seeded_log());
    testing::write_file(fs + "/graph.png", kOldImage);
    if (read_only) {
        if (::mount("tmpfs", fs.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            why_not = failed_call("the tmpfs cannot be made read-only", "mount");
            return "";
        }
    } else {
        fill_leaving(dir, "fs", spare);
    }
    return fs;
}

const IoCase kCases[] = {
    {"a file-size limit below the log's size, SIGXFSZ ignored: the write fails with EFBIG",
     [](const TempDir& dir, ChildSetup& setup, std::string&) {
         setup.fsize_limit = 8192;
         setup.ignore_sigxfsz = true;
         return seeded(dir);
     },
     false, 1, "korvel: File too large\n" + kWriteFailed, 0},
    {"the same limit with SIGXFSZ at its default: the run ignores the signal, the write fails",
     [](const TempDir& dir, ChildSetup& setup, std::string&) {
         setup.fsize_limit = 8192;
         return seeded(dir);
     },
     false, 1, "korvel: File too large\n" + kWriteFailed, 0},
    {"a tmpfs with 16 KiB left: the write fails part way with ENOSPC",
     [](const TempDir& dir, ChildSetup&, std::string& why_not) {
         return on_tmpfs(dir, 16384, false, why_not);
     },
     false, 1, "korvel: No space left on device\n" + kWriteFailed, 0},
    {"a full tmpfs: the first block of the temporary log cannot be had",
     [](const TempDir& dir, ChildSetup&, std::string& why_not) {
         return on_tmpfs(dir, 0, false, why_not);
     },
     false, 1, "korvel: No space left on device\n" + kWriteFailed, 0},
    {"a read-only file system: the temporary log cannot be created",
     [](const TempDir& dir, ChildSetup&, std::string& why_not) {
         return on_tmpfs(dir, 0, true, why_not);
     },
     false, 1, "korvel: Read-only file system\nKorvel ERROR: Can't open target.tmp for write\n", 0},
    {"an unwritable directory: the temporary log cannot be created", as_nobody_in_unwritable_dir,
     false, 1, "korvel: Permission denied\nKorvel ERROR: Can't open target.tmp for write\n", 0},
    {"a full tmpfs: the new image cannot be written, the old one stays",
     [](const TempDir& dir, ChildSetup&, std::string& why_not) {
         return on_tmpfs(dir, 0, false, why_not);
     },
     true, 1, "korvel: No space left on device\nKorvel Error: Can't write graph.png\n", 8},
    {"a file-size limit below the image's size: the new image cannot be written",
     [](const TempDir& dir, ChildSetup& setup, std::string&) {
         setup.fsize_limit = 1024;
         return seeded(dir);
     },
     true, 1, "korvel: File too large\nKorvel Error: Can't write graph.png\n", 8},
    {"an unwritable directory: the image cannot be created", as_nobody_in_unwritable_dir, true, 1,
     "korvel: Permission denied\nKorvel Error: Can't open graph.png for write\n", 8},
};

void PrintTo(const IoCase& c, std::ostream* os) { *os << c.why; }

// Names in `dir` besides the target's files, the image and the filler.
std::string leftovers(const std::string& dir) {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("target.", 0) == 0 || name == "graph.png" || name == "filler" ||
            name == "fs") {
            continue;
        }
        names += name + " ";
    }
    return names;
}

// Takes a private tmpfs off its mount point before the directory goes.
struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
};

class IoError : public ::testing::TestWithParam<IoCase> {};

TEST_P(IoError, ExactMessageAndTheFilesUntouched) {
    const IoCase& c = GetParam();
    TempDir dir, scratch;
    const Unmount unmount{dir.file("fs")};
    ChildSetup setup;
    std::string why_not;
    const std::string work = c.arrange(dir, setup, why_not);
    if (work.empty()) {
        GTEST_SKIP() << "this machine cannot arrange \"" << c.why << "\": " << why_not;
    }
    const std::string log_before = testing::read_file(work + "/target.log");
    const std::string old_before = testing::read_file(work + "/target.old");
    ASSERT_FALSE(log_before.empty());

    std::vector<std::string> words =
        c.graph ? graph_words(work) : testing::update_words(dir, kSample);
    words[0] = work;
    const Result r = testing::run_child(words, setup, scratch);
    if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run the binary as nobody";

    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.summary_lines) << r.out;
    EXPECT_TRUE(testing::read_file(work + "/target.log") == log_before) << "the log changed";
    EXPECT_TRUE(testing::read_file(work + "/target.old") == old_before) << "the backup changed";
    EXPECT_FALSE(testing::file_exists(work + "/target.tmp")) << "a temporary log was left";
    const std::optional<std::string> image = testing::contents(work + "/graph.png");
    if (image) {
        EXPECT_EQ(*image, kOldImage) << "the old image changed";
    }
    EXPECT_EQ(leftovers(work), "") << "files the failed run left behind";
}

INSTANTIATE_TEST_SUITE_P(Faults, IoError, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IoCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// B's first store that cannot be had: the temporary not made names the
// temporary, a write that failed names the store; nothing is left behind.
TEST(IoError, FirstBillingStoreNotWritten) {
    struct Case {
        const char* why;
        std::function<std::string(const TempDir&, ChildSetup&, std::string&)> arrange;
        std::string err;
    };
    const Case cases[] = {
        {"a full tmpfs: the store's temporary is made, its first block cannot be had",
         [](const TempDir& dir, ChildSetup&, std::string& why_not) {
             return on_tmpfs(dir, 0, false, why_not);
         },
         "korvel: No space left on device\nKorvel ERROR: Can't write target.bill\n"},
        {"an unwritable directory: the store's temporary cannot be created",
         as_nobody_in_unwritable_dir,
         "korvel: Permission denied\nKorvel ERROR: Can't open target.bill.tmp for write\n"},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        const Unmount unmount{dir.file("fs")};
        ChildSetup setup;
        std::string why_not;
        const std::string work = c.arrange(dir, setup, why_not);
        if (work.empty()) {
            skipped += std::string("\"") + c.why + "\": " + why_not + "; ";
            continue;
        }
        const std::string log_before = testing::read_file(work + "/target.log");
        const Result r =
            testing::run_child({work, "target", std::to_string(kSample), "B"}, setup, scratch);
        if (r.status == testing::kChildSetupFailed) {
            skipped += std::string("\"") + c.why + "\": cannot run the binary as nobody; ";
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(testing::read_file(work + "/target.log") == log_before) << "the log changed";
        EXPECT_FALSE(testing::file_exists(work + "/target.bill")) << "a store was left";
        EXPECT_FALSE(testing::file_exists(work + "/target.bill.tmp")) << "a temporary was left";
        EXPECT_EQ(leftovers(work), "") << "files the failed run left behind";
    }
    if (!skipped.empty()) GTEST_SKIP() << "this machine cannot arrange " << skipped;
}

// The log is never edited in place: a log without write permission is
// replaced like any other, and becomes the backup unchanged.
TEST(IoError, ReadOnlyLogIsReplacedNotWritten) {
    TempDir dir;
    testing::seed_target(dir);
    ASSERT_EQ(::chmod(dir.file("target.log").c_str(), 0444), 0);
    const std::string log_before = testing::read_file(dir.file("target.log"));
    const Result r = testing::run_korvel(testing::update_words(dir, kSample));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(testing::read_file(dir.file("target.old")) == log_before);
    EXPECT_EQ(testing::shape_of(testing::read_file(dir.file("target.log"))).line1_time, kSample);
}

}  // namespace
}  // namespace korvel
