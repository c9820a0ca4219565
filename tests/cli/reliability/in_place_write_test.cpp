// Devices and FIFOs at the names of images and exports, through the binary.
// In a shared sticky directory with private logs, another account (nobody,
// through setpriv, when the tests run as root) plants a FIFO where root's
// run will export, and reads from it: the run must refuse it and hand over
// nothing. A FIFO of the run's own gets the export; one whose reader stops
// reading holds the run, and the target's lock, for the write's limit only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "program_run.h"

namespace korvel::testing {
namespace {

constexpr uid_t kNobody = 65534;

// The other account's command, run as nobody: true when it succeeded.
bool as_nobody(const std::string& setpriv, const std::vector<std::string>& command) {
    std::vector<std::string> words{setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    words.insert(words.end(), command.begin(), command.end());
    return run_program(words).status == 0;
}

// A shared directory as a multi-user graph directory is (sticky, anyone may
// add files), with the target's logs private to root.
void share(const TempDir& dir) {
    seed_target(dir);
    ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(dir.file("target.log").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dir.file("target.old").c_str(), 0600), 0);
}

// What has come through a reader that was opened before the run, without
// waiting for more.
std::string drain(int reader) {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

mode_t type_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::string open_refused(const std::string& file) {
    return "korvel: owned by another account\nKorvel Error: Can't open " + file + " for write\n";
}

std::vector<std::string> graph_words(const TempDir& dir, const std::string& png) {
    return {dir.path, "target", std::to_string(kSeedTime), "p", png, "1250000", "1250000",
            "400", "100", "1", "1", "0", "300", "1", "4", "1"};
}

TEST(InPlaceWrite, AnotherAccountsNodeGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant as nobody";
    KORVEL_NEED_TOOL(setpriv, "setpriv");
    struct Case {
        const char* why;
        std::string name;
        bool device;  // a character device (made by root, given to nobody) instead of a FIFO
        bool graph;   // an image (else a csv export)
    } const cases[] = {
        {"nobody's FIFO at the export's name", "t.csv", false, false},
        {"nobody's FIFO at the image's name", "t.png", false, true},
        {"a device like /dev/null that nobody owns, at the export's name", "t.csv", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        share(dir);
        const std::string node = dir.file(c.name);
        if (c.device) {
            if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                std::printf("[ skipped  ] %s: no mknod here\n", c.why);
                continue;
            }
            ASSERT_EQ(::chown(node.c_str(), kNobody, kNobody), 0);
        } else {
            ASSERT_TRUE(as_nobody(setpriv, {"mkfifo", "-m", "0644", node}));
        }
        // The reader is there, as nobody's would be: whatever is written shows.
        const int reader = c.device ? -1 : ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
        const std::string log_before = read_file(dir.file("target.log"));
        const std::vector<std::string> words =
            c.graph ? graph_words(dir, c.name)
                    : std::vector<std::string>{dir.path, "target", "e", "csv", c.name};
        const Result r = run_child(words, {}, scratch);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, open_refused(c.name));
        if (reader >= 0) {
            EXPECT_EQ(drain(reader), "") << "the other account read the run's output";
            ::close(reader);
        }
        EXPECT_EQ(type_of(node), c.device ? S_IFCHR : S_IFIFO) << "what was planted stays";
        EXPECT_EQ(read_file(dir.file("target.log")), log_before);
    }
}

// A FIFO of the run's own account gets exactly what a file would.
TEST(InPlaceWrite, TheRunsOwnFifoGetsTheExport) {
    TempDir dir, scratch;
    seed_target(dir);
    ASSERT_EQ(run_child({dir.path, "target", "e", "prom", "file.prom"}, {}, scratch).status, 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.prom").c_str(), 0600), 0);
    const int reader = ::open(dir.file("pipe.prom").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Result r = run_child({dir.path, "target", "e", "prom", "pipe.prom"}, {}, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(drain(reader), read_file(dir.file("file.prom")));
    ::close(reader);
}

// A reader that takes the first bytes and then stops: the export gives up
// after its limit (10 s) with the write's messages, and an update that
// waited for the lock meanwhile gets it and records its sample.
TEST(InPlaceWrite, AReaderThatStopsReadingHoldsTheRunForTheLimitOnly) {
    TempDir dir, scratch, update_scratch;
    seed_target(dir);
    ASSERT_EQ(::mkfifo(dir.file("pipe.json").c_str(), 0600), 0);
    const int reader = ::open(dir.file("pipe.json").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    ChildSetup setup;
    setup.out_path = scratch.file("export.out");
    setup.err_path = scratch.file("export.err");
    // The json of a full log is far more than a pipe holds.
    const pid_t exporting = spawn_korvel({dir.path, "target", "e", "json", "pipe.json"}, setup);
    // Data in the pipe: the export runs, and holds the lock.
    pollfd p{reader, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) {
        wait_at_most(exporting, std::chrono::seconds(0));
        FAIL() << "the export wrote nothing";
    }

    const int64_t t = kSeedTime + kSampleStep;
    const Result updated = run_child(update_words(dir, t), {}, update_scratch);
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(shape_of(read_file(dir.file("target.log"))).line1_time, t);

    EXPECT_EQ(wait_at_most(exporting, std::chrono::seconds(60)), 1);
    EXPECT_EQ(read_file(setup.err_path),
              "korvel: timed out\nKorvel Error: Can't write pipe.json\n");
    ::close(reader);
    EXPECT_EQ(type_of(dir.file("pipe.json")), static_cast<mode_t>(S_IFIFO));
}

}  // namespace
}  // namespace korvel::testing
