// A target's directory as another local account can shape it: links planted
// where the run writes, a lock held for ever, logs out of the run's reach,
// requests too large to draw, standard descriptors closed. When the tests
// run as root, the other account's steps run as nobody (through setpriv) and
// the run itself as root, as in a real installation; the cases that need two
// accounts skip otherwise.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "png_image.h"

namespace korvel {
namespace {

using testing::ChildSetup;
using testing::contents;
using testing::file_exists;
using testing::read_file;
using testing::Result;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

// Nearly every test follows one path: a temporary directory is seeded with a log, something in it
// is changed, the built binary runs on it as a child process, and the exit status, the exact text
// on standard error and the files left are compared with what was expected or saved beforehand.
// The word lists of graph_words and testing::update_words open with the same kind of three words,
// directory, target and time, so one run gets several commands by appending a second list from its
// fourth word on. A separate scratch directory takes the child's output where the test directory
// must hold nothing but the run's own files.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;
const std::string kVictimText = "precious, and not korvel's";

bool running_as_root() { return ::geteuid() == 0; }

// Runs an attacker's command as nobody; its exit status, or -1 when it
// could not be started.
int as_nobody(const std::vector<std::string>& command) {
    // Clearing the supplementary groups matters as much as the two ids: root's groups would
    // otherwise stay with the command and could grant it access. The command follows as separate
    // words with no shell between, so paths need no quoting.
    std::vector<std::string> words{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups"};
    words.insert(words.end(), command.begin(), command.end());
    // The pointers lead into the strings of words, so words must not change from here until the
    // exec; execvp needs the closing null pointer.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The child's two output streams go to /dev/null, so messages from refused commands do not
        // mix with the test's own.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("setpriv", argv.data());
        ::_exit(127);
    }
    const int status = testing::wait_child(pid);
    // 127 is what the child exits with when setpriv cannot be executed. A command that itself ends
    // with 127 is reported as -1 too, so callers treat -1 as a reason to skip and other non-zero
    // values as the command's answer.
    return status == 127 ? -1 : status;
}

// A directory any account may write, as a shared graph or log directory is.
void open_to_all(const TempDir& dir) { ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0); }

// Tests replace single words by position, counted from the directory at 0: 4 is the image name, 7,
// 8 and 9 are "400", "100" and "1", and 14 is the "4" near the end. The graph command proper
// starts at word 3, so adding or moving a word here means changing those positions too.
std::vector<std::string> graph_words(const TempDir& dir, const std::string& png = "graph.png") {
    // At the newest row's time: a later one would read ahead of the data.
    return {dir.path, "target", std::to_string(testing::kSeedTime),
            "p",      png,      "1250000",
            "1250000", "400",   "100",
            "1",      "1",      "0",
            "300",    "1",      "4",
            "1"};
}

// lstat looks at the name itself, so a link to a regular file gives false, where stat would give
// true.
bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_png(const std::string& path) {
    const testing::PngImage png(path);
    return png.im != nullptr;
}

// The inode tells a file rewritten in place, which keeps its number, from a new file moved over
// the old name. All fields are zero when the path cannot be examined.
struct Attributes {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
};

Attributes attributes_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    // The mask drops the file type and keeps the permission and special bits: a regular file's
    // 0100640 becomes 0640.
    return {st.st_mode & 07777, st.st_uid, st.st_gid, st.st_ino};
}

// Runs to the end or for `limit` at most; a run still going then is killed
// and reported as status -1, so a hanging run fails the test, not the suite.
Result run_bounded(const std::vector<std::string>& words, ChildSetup setup,
                   const TempDir& scratch, std::chrono::seconds limit) {
    // setup is a copy, so the caller's paths stay as they were. A later call with the same scratch
    // directory uses the same two file names, so the output is read before returning.
    setup.out_path = scratch.file("child.out");
    setup.err_path = scratch.file("child.err");
    const pid_t pid = testing::spawn_korvel(words, setup);
    const auto deadline = Clock::now() + limit;
    Result r;
    // The wait is polled because a blocking waitpid could not stop at the limit. Checking the
    // child before the clock lets a run that ended just at the limit still report its own status.
    for (;;) {
        int wstatus = 0;
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            r.status = testing::status_of(wstatus);
            break;
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // The killed child still has to be reaped, or it would stay as a zombie. Its real
            // status is dropped for -1, a value that no test here expects from a run.
            testing::wait_child(pid);
            r.status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Read only now that the child has ended, so the output is complete, including whatever a
    // killed run had managed to write.
    r.out = read_file(setup.out_path);
    r.err = read_file(setup.err_path);
    return r;
}

// ---------------------------------------------------------------------------
// Links another account planted where the run writes are removed or
// refused, never followed, and a refused one stays as it was.

struct PlantedLink {
    const char* why;
    const char* name;  // where the other account puts its link
    bool graph;        // the run draws (else it updates)
    // Besides being the expected exit status, this picks the checks: non-zero means the log and
    // the planted link must both be as before, zero means a new log must be in place.
    int status;
    std::string err;
};

// The three names are treated differently: a link at the temporary log is cleared away and the
// update succeeds, while one at the image or the lock ends the run with status 1. "Too many levels
// of symbolic links" is the system's text for ELOOP, which an open with O_NOFOLLOW gives on Linux
// when the name is a link.
const PlantedLink kPlantedLinks[] = {
    {"a link at the temporary log: removed as stale, a new file made", "target.tmp", false, 0, ""},
    {"a link at the image: refused, the link left in place", "graph.png", true, 1,
     "korvel: link owned by another account\nKorvel Error: Can't open graph.png for write\n"},
    {"a link at the lock file: refused, nothing changed", "target.lock", false, 1,
     "Korvel ERROR: korvel can't lock target.lock: Too many levels of symbolic links\n"},
};

TEST(HostileDirectory, PlantedLinksAreNeverFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the planting account as nobody";
    for (const PlantedLink& c : kPlantedLinks) {
        // Each link is tried in two ways because following it shows differently: through a
        // dangling link the run would create a file, through the other it would change the text of
        // an existing one.
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (dangling ? ", the link dangling" : ", to a file"));
            TempDir dir, elsewhere, scratch;
            // This has to come before the ln below, since nobody can only add a name to a
            // directory that others may write.
            open_to_all(dir);
            testing::seed_target(dir);
            const std::string log_before = read_file(dir.file("target.log"));
            const std::string pointee = elsewhere.file(dangling ? "nowhere" : "victim");
            if (!dangling) write_file(pointee, kVictimText);
            // Made by nobody, not by the test, so that the link itself belongs to the other
            // account; the refusal of the image link names that ownership.
            const int planted = as_nobody({"ln", "-s", pointee, dir.file(c.name)});
            if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
            ASSERT_EQ(planted, 0);

            const Result r = testing::run_child(
                c.graph ? graph_words(dir) : testing::update_words(dir, kSample), {}, scratch);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            if (dangling) {
                EXPECT_FALSE(file_exists(pointee)) << "the run created the link's target";
            } else {
                EXPECT_EQ(read_file(pointee), kVictimText) << "the run wrote through the link";
            }
            // A refused run must leave the log byte for byte the same. lstat then examines the
            // planted name itself, which would no longer be a link if the run had put a file
            // there.
            if (c.status != 0) {
                EXPECT_EQ(read_file(dir.file("target.log")), log_before);
                struct stat st {};
                EXPECT_TRUE(::lstat(dir.file(c.name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                    << "the planted link was replaced";
                continue;
            }
            // The update's new log has to be a file of its own and the temporary name has to be
            // gone; a link moved along from target.tmp to target.log would fail the first check.
            EXPECT_TRUE(is_regular(dir.file("target.log")));
            EXPECT_FALSE(file_exists(dir.file("target.tmp")));
            if (c.graph) {
                EXPECT_TRUE(is_regular(dir.file("graph.png")));
                EXPECT_TRUE(is_png(dir.file("graph.png")));
            } else {
                EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time,
                          kSample);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The lock: private to its owner, and waited for a bounded time.

TEST(HostileDirectory, TheLockFileIsPrivate) {
    struct Case {
        const char* why;
        // Runs after the directory is seeded and before the update, so the lock file it makes is
        // the one the run finds.
        std::function<void(const TempDir&)> arrange;
        // The mode expected after the run, whether it was used or refused. It shows both that a
        // loose lock of the run's own account is tightened and that another account's is not
        // touched.
        mode_t mode_after;
        bool needs_root;
        int status = 0;
        std::string err;
    } const cases[] = {
        {"made by the run: 0600", [](const TempDir&) {}, 0600, false, 0, ""},
        {"an older version's 0666 lock of the same account: made 0600",
         [](const TempDir& d) {
             // The mode is set by a separate chmod because the one given at creation is reduced by
             // the umask: with 022, a requested 0666 ends as 0644.
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0666);
         },
         0600, false, 0, ""},
        {"another account's lock in root's directory: refused, left as it is",
         [](const TempDir& d) {
             // Only the lock changes hands here and the directory stays root's, so the lock's
             // owner is neither the run's account nor the directory's. The next case gives both to
             // nobody, and there the lock is accepted.
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0666);
             ::chown(d.file("target.lock").c_str(), kNobody, kNogroup);
         },
         0666, true, 1, "Korvel ERROR: korvel can't lock target.lock: owned by another account\n"},
        {"the directory owner's lock, as root: used, left as it is",
         [](const TempDir& d) {
             ::chown(d.path.c_str(), kNobody, kNogroup);
             // 0644 differs from the 0600 the run gives its own lock, so a run that tightened this
             // one would show in mode_after.
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0644);
             ::chown(d.file("target.lock").c_str(), kNobody, kNogroup);
         },
         0644, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Passes over this one case instead of skipping the test, so the cases that need no second
        // account still run for an ordinary user.
        if (c.needs_root && !running_as_root()) continue;
        TempDir dir;
        testing::seed_target(dir);
        c.arrange(dir);
        const Result r = testing::run_korvel(testing::update_words(dir, kSample));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(attributes_of(dir.file("target.lock")).mode, c.mode_after);
    }
}

TEST(HostileDirectory, AnotherAccountCannotTakeTheLock) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    TempDir dir, scratch;
    // With the directory open to all, a refusal further down can only come from the lock file's
    // own mode, not from the path leading to it.
    open_to_all(dir);
    testing::seed_target(dir);
    // This update creates the lock file that the other account then tries to open. It has ended by
    // the next step, so it no longer holds the lock.
    ASSERT_EQ(testing::run_korvel(testing::update_words(dir, kSample)).status, 0);
    // flock(1) opens the file before it locks: a 0600 file of root's refuses nobody.
    const int held = as_nobody({"flock", "--shared", "--nonblock", dir.file("target.lock"), "true"});
    if (held == -1) GTEST_SKIP() << "setpriv cannot be run";
    EXPECT_NE(held, 0) << "nobody could take a lock on root's lock file";
}

// Holds an exclusive lock on <dir>/target.lock, as a stuck run would.
struct HeldLock {
    explicit HeldLock(const TempDir& dir)
        // CLOEXEC: a run started meanwhile must not inherit, and so share, the lock.
        : fd(::open(dir.file("target.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // The lock is taken without LOCK_NB, so construction waits for any other holder. locked
        // stays false when the open or the lock fails, and tests must check it before relying on
        // the lock.
        locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    }
    ~HeldLock() { release(); }
    // Closing the only descriptor of this open file gives up the lock. Setting fd to -1 makes a
    // second call do nothing, as when the destructor runs after an explicit release.
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd;
    bool locked;
};

TEST(HostileDirectory, ALockHeldForEverCostsABoundedWait) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    const std::string log_before = read_file(dir.file("target.log"));
    // Declared after dir, so it is destroyed first: the lock is held during the whole run and
    // given up before the directory is removed.
    const HeldLock lock(dir);
    ASSERT_TRUE(lock.locked);
    ChildSetup setup;
    setup.env = {"KORVEL_LOCK_TIMEOUT=0.3"};
    const auto start = Clock::now();
    // The limit is a hundred times the 0.3 seconds the run is told to wait, so a slow machine does
    // not reach it, while a run that ignored the timeout ends as -1 and fails the status check.
    const Result r = run_bounded(testing::update_words(dir, kSample), setup, scratch,
                                 std::chrono::seconds(30));
    // The time includes starting the process and polling for its end, so it can only be compared
    // from below.
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Korvel ERROR: korvel gave up waiting for target.lock\n");
    EXPECT_EQ(r.out, "");
    EXPECT_GE(waited, 0.3) << "gave up before the time it was given";
    EXPECT_EQ(read_file(dir.file("target.log")), log_before);
    EXPECT_FALSE(file_exists(dir.file("target.tmp")));
}

TEST(HostileDirectory, ALockReleasedWhileWaitingIsTaken) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    HeldLock lock(dir);
    ASSERT_TRUE(lock.locked);
    ChildSetup setup;
    setup.out_path = scratch.file("out");
    setup.err_path = scratch.file("err");
    // Far longer than the 200 ms the lock is kept, so the run is still waiting when the lock is
    // released instead of having given up.
    setup.env = {"KORVEL_LOCK_TIMEOUT=30"};
    const pid_t pid = testing::spawn_korvel(testing::update_words(dir, kSample), setup);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time,
              testing::kSeedTime) << "the run did not wait for the lock";
    lock.release();
    EXPECT_EQ(testing::wait_child(pid), 0) << read_file(setup.err_path);
    EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, kSample);
}

// ---------------------------------------------------------------------------
// A log that exists but cannot be read ends the run before any command.

struct OutOfReach {
    const char* why;
    // Prepares the directory; adjusts the run (another user, say). False: skip.
    std::function<bool(const TempDir&, ChildSetup&)> arrange;
    // The whole of standard error, compared exactly. There is no status field because every case
    // must end with 1.
    std::string err;
};

const std::string kPrimaryWarning =
    "Korvel WARNING: korvel could not read the primary log file for target\n";

const OutOfReach kOutOfReach[] = {
    {"log and backup of another account, mode 600",
     [](const TempDir& d, ChildSetup& setup) {
         testing::seed_target(d);
         ::chmod(d.file("target.log").c_str(), running_as_root() ? 0600 : 0);
         ::chmod(d.file("target.old").c_str(), running_as_root() ? 0600 : 0);
         // Mode 0600 does not stop a file's owner, and mode 0 does not stop root. So as root the
         // files stay root's and the run becomes nobody, while an ordinary user takes the
         // permissions away from itself.
         if (running_as_root()) {
             ::chmod(d.path.c_str(), 0777);  // the run may write the directory, not the files
             setup.as_user = kNobody;
         }
         return true;
     },
     "Korvel ERROR: korvel can't read target.log: Permission denied\n"},
    {"a FIFO at the log: refused at once, not waited on",
     [](const TempDir& d, ChildSetup&) {
         // The seeded log has to be unlinked first, since mkfifo fails on an existing name.
         // Opening a FIFO for reading normally blocks until a writer comes, and none ever does
         // here.
         testing::seed_target(d);
         ::unlink(d.file("target.log").c_str());
         return ::mkfifo(d.file("target.log").c_str(), 0644) == 0;
     },
     "Korvel ERROR: korvel can't read target.log: not a regular file\n"},
    {"a link to /dev/zero at the log: never followed",
     [](const TempDir& d, ChildSetup&) {
         testing::seed_target(d);
         ::unlink(d.file("target.log").c_str());
         // /dev/zero never reaches an end, so a run that followed the link and read to the end of
         // the file would not finish.
         return ::symlink("/dev/zero", d.file("target.log").c_str()) == 0;
     },
     "Korvel ERROR: korvel can't read target.log: Too many levels of symbolic links\n"},
    {"a log of 257 MiB (sparse): past any log the tool writes",
     [](const TempDir& d, ChildSetup&) {
         testing::seed_target(d);
         // 257 << 20 is 269,484,032 bytes. Growing the file with truncate leaves a hole, so the
         // case takes almost no disk space.
         return ::truncate(d.file("target.log").c_str(), off_t{257} << 20) == 0;
     },
     "Korvel ERROR: korvel can't read target.log: file too large\n"},
    {"no log and a FIFO at the backup: the warning, then the refusal",
     [](const TempDir& d, ChildSetup&) {
         // Nothing is seeded in this case: with no log at all the run turns to the backup, which
         // is where it meets the FIFO.
         return ::mkfifo(d.file("target.old").c_str(), 0644) == 0;
     },
     kPrimaryWarning + "Korvel ERROR: korvel can't read target.old: not a regular file\n"},
};

TEST(HostileDirectory, ALogOutOfReachIsNeverReplaced) {
    for (const OutOfReach& c : kOutOfReach) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        ChildSetup setup;
        if (!c.arrange(dir, setup)) GTEST_SKIP() << "cannot arrange: " << c.why;
        // Zeroed because lstat leaves them alone when the name is missing. In the case without a
        // log both sides then hold zeros, and the comparisons below also prove that no log was
        // created.
        struct stat log_before {}, old_before {};
        ::lstat(dir.file("target.log").c_str(), &log_before);
        ::lstat(dir.file("target.old").c_str(), &old_before);
        // Twice: the second run would remove the last copy if the first had
        // replaced the log.
        for (int run = 0; run < 2; ++run) {
            // The second run's sample is 300 seconds later than the first's, so its time would be
            // acceptable even if the first update had been taken.
            std::vector<std::string> words = testing::update_words(dir, kSample + 300 * run);
            const std::vector<std::string> graph = graph_words(dir);
            // The graph command rides in the same run, without its own directory, target and time.
            // That no graph.png appears shows that the refusal ended the whole run, not just the
            // update.
            words.insert(words.end(), graph.begin() + 3, graph.end());
            const Result r = run_bounded(words, setup, scratch, std::chrono::seconds(20));
            if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
        struct stat log_after {}, old_after {};
        ::lstat(dir.file("target.log").c_str(), &log_after);
        ::lstat(dir.file("target.old").c_str(), &old_after);
        // A different inode would mean the log was replaced; a changed size or modification time
        // would mean it was written in place.
        EXPECT_EQ(log_after.st_ino, log_before.st_ino);
        EXPECT_EQ(log_after.st_size, log_before.st_size);
        EXPECT_EQ(log_after.st_mtime, log_before.st_mtime);
        EXPECT_EQ(old_after.st_ino, old_before.st_ino);
        EXPECT_EQ(old_after.st_size, old_before.st_size);
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
        EXPECT_FALSE(file_exists(dir.file("graph.png")));
    }
}

// ---------------------------------------------------------------------------
// Requests too large to draw are refused before they cost anything.

TEST(HostileDirectory, OversizedGraphsAreRefusedBeforeTheirSummaryLines) {
    struct Case {
        const char* why;
        const char* maxx;
        const char* maxy;
        const char* xscale;
    } const cases[] = {
        {"400 columns 2501 pixels apart: 1,000,500 pixels wide", "400", "100", "2501"},
        {"1,000,001 columns, however narrow", "1000001", "100", "0.0001"},
        {"46000 by 46000: 2.1e9 pixels", "46000", "46000", "1"},
        {"50,000,000 columns", "50000000", "100", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        testing::seed_target(dir);
        // Text that is no image at all, so that even a started write to the name would show in the
        // last check.
        write_file(dir.file("graph.png"), "an earlier image");
        std::vector<std::string> words = graph_words(dir);
        words[7] = c.maxx;
        words[8] = c.maxy;
        words[9] = c.xscale;
        const Result r = testing::run_korvel(words);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // "File too large" is the system's text for EFBIG. Together with the empty standard output
        // it shows that the request was turned down before any summary line was printed.
        EXPECT_EQ(r.err, "korvel: File too large\nKorvel Error: Can't open graph.png for write\n");
        EXPECT_EQ(read_file(dir.file("graph.png")), "an earlier image");
    }
}

TEST(HostileDirectory, TickIntervalsBeyondTenThousandCountAsTenThousand) {
    TempDir dir;
    testing::seed_target(dir);
    std::vector<std::string> words = graph_words(dir, "most.png");
    words[14] = "10000";
    std::vector<std::string> more = graph_words(dir, "beyond.png");
    more[14] = "100000000";
    // Both images come from one run, so they share the log, the time and every other setting; the
    // tick interval is the only difference besides the name.
    words.insert(words.end(), more.begin() + 3, more.end());
    const Result r = testing::run_korvel(words);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string most = read_file(dir.file("most.png"));
    // Two empty results would compare equal, so the first must hold something before the
    // comparison means anything.
    ASSERT_FALSE(most.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of two
    // images.
    EXPECT_TRUE(read_file(dir.file("beyond.png")) == most);
}

// ---------------------------------------------------------------------------
// Closed standard descriptors are never handed to the files the run opens.

TEST(HostileDirectory, ClosedStandardDescriptorsGoNowhere) {
    struct Case {
        const char* why;
        // The descriptor number the child starts without: 0 for input, 1 for output, 2 for errors.
        int closed;
        bool first_run;  // no log yet: the run warns on standard error
        bool graph;
        int status;
        std::string err;
    } const cases[] = {
        {"standard output closed: the summary lines cannot be written", 1, false, true, 1,
         "korvel: Bad file descriptor\nKorvel ERROR: Can't write the summary lines\n"},
        {"standard error closed: the first run's warnings go nowhere", 2, true, false, 0, ""},
        {"standard input closed: the run still takes its sample", 0, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        if (!c.first_run) testing::seed_target(dir);
        ChildSetup setup;
        // A new open takes the lowest free descriptor. With 1 closed, for example, the first file
        // the run opened could become its standard output and receive the text printed there.
        setup.closed = {c.closed};
        const Result r = testing::run_child(
            c.graph ? graph_words(dir) : testing::update_words(dir, kSample), setup, scratch);
        EXPECT_EQ(r.status, c.status);
        // With descriptor 2 closed there is no standard error text to compare; that case relies on
        // the status, the lock file and the log.
        if (c.closed != 2) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(read_file(dir.file("target.lock")), "") << "output went into the lock file";
        if (!c.graph) {
            EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, kSample);
        }
    }
}

// ---------------------------------------------------------------------------
// Images are replaced whole; a directory the run may not write still gets
// its images where they are given to the run.

TEST(HostileDirectory, AKilledGraphRunLeavesTheOldImageOrTheNewOne) {
    constexpr int kKillsWanted = 200;
    constexpr auto kTimeBudget = std::chrono::seconds(8);
    // ref_dir is for runs that are left to finish; their images are the standard that the
    // interrupted ones in dir are measured against.
    TempDir dir, ref_dir;
    testing::seed_target(dir);
    testing::seed_target(ref_dir);
    // Two graphs that differ: the second one transparent.
    const auto words_of = [](const TempDir& d, int variant) {
        std::vector<std::string> w = graph_words(d);
        // The option goes in front of the graph command, after the directory, target and time.
        if (variant == 1) w.insert(w.begin() + 3, "-t");
        return w;
    };
    std::string image[2];
    for (int v = 0; v < 2; ++v) {
        ASSERT_EQ(testing::run_korvel(words_of(ref_dir, v)).status, 0);
        image[v] = read_file(ref_dir.file("graph.png"));
    }
    // If both variants gave the same bytes, the loop could not tell an old image from a new one.
    ASSERT_NE(image[0], image[1]);

    // Puts variant 0 in place, which is what shown = 0 below takes for granted.
    ASSERT_EQ(testing::run_korvel(words_of(dir, 0)).status, 0);
    // A fixed seed repeats the same sequence of delays, though where in the run each kill lands
    // still depends on the machine.
    std::mt19937 rng(20261224);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int shown = 0;  // the variant the image holds now
    int kills = 0, old_kept = 0, new_in_place = 0, finished = 0;
    const auto deadline = Clock::now() + kTimeBudget;
    while (kills < kKillsWanted && Clock::now() < deadline && !HasFailure()) {
        // Drawing the variant that is not in place makes the outcome readable: the file equals
        // image[shown] if the run had not replaced it yet, image[next] if it had.
        const int next = 1 - shown;
        const pid_t pid = testing::spawn_korvel(words_of(dir, next));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(pid, SIGKILL);
        // Death by SIGKILL is reported as 128 + 9 = 137. Any other value means the run ended
        // before the signal came; its pid was still unreaped then, so the signal could not reach
        // another process.
        const bool killed = testing::wait_child(pid) == 128 + SIGKILL;
        const std::string now = read_file(dir.file("graph.png"));
        ASSERT_TRUE(now == image[next] || now == image[shown])
            << "after " << kills << " kills the image is neither the old nor the new one ("
            << now.size() << " bytes)";
        if (!killed) {
            ++finished;
        } else {
            ++kills;
            ++(now == image[next] ? new_in_place : old_kept);
        }
        // Follows the file, not the run's fate: a run killed just after replacing the image also
        // counts as shown. Otherwise the next round would compare against the wrong pair.
        if (now == image[next]) shown = next;
    }
    std::printf("[ images   ] %d kills: %d left the old image, %d the new one; %d runs ended first\n",
                kills, old_kept, new_in_place, finished);
    // If every run had finished before its signal, the loop would have shown nothing about
    // interrupted writes.
    EXPECT_GT(kills, 0);
}

TEST(HostileDirectory, ImagesGivenToTheRunInADirectoryItMayNotWrite) {
    struct Case {
        const char* why;
        bool link;  // the image's name is a link to the run's own file
        int status;
        std::string err;
    } const cases[] = {
        {"the image is rewritten where it is", false, 0, ""},
        {"a link of the run's own account at the image's name is followed", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        // With a link, graph.png points to own.png, and the checks of inode, owner and content
        // look at own.png, the file that must receive the image.
        const std::string image = dir.file(c.link ? "own.png" : "graph.png");
        write_file(image, "an earlier image");
        if (c.link) {
            ASSERT_EQ(::symlink(image.c_str(), dir.file("graph.png").c_str()), 0);
        }
        ChildSetup setup;
        // Either way the directory is closed only after the files are in it, and the run ends up
        // able to write the image but not to create names beside it. An ordinary user does this by
        // taking write permission from its own directory.
        if (running_as_root()) {
            // The directory stays root's; the image file is given to nobody.
            ::chown(image.c_str(), kNobody, kNogroup);
            ::chmod(dir.path.c_str(), 0755);
            setup.as_user = kNobody;
        } else {
            ::chmod(dir.path.c_str(), 0555);
        }
        const Attributes before = attributes_of(image);
        const Result r = testing::run_child(graph_words(dir), setup, scratch);
        if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        const Attributes after = attributes_of(image);
        // The same inode proves that the image was rewritten in place; a temporary file renamed
        // over it would have brought a new number.
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_TRUE(is_png(image));
        if (c.link) {
            struct stat st {};
            EXPECT_TRUE(::lstat(dir.file("graph.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        }
    }
}

TEST(HostileDirectory, NewFilesKeepTheModeAndOwnerOfThoseTheyReplace) {
    TempDir dir;
    testing::seed_target(dir);
    write_file(dir.file("graph.png"), "an earlier image");
    // 0640 here and 0604 for the image differ from each other and from the common 0644 and 0600,
    // so neither a default mode nor a mix-up of the two files would pass.
    ASSERT_EQ(::chmod(dir.file("target.log").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(dir.file("graph.png").c_str(), 0604), 0);
    const bool root = running_as_root();
    if (root) {
        ::chown(dir.file("target.log").c_str(), kNobody, kNogroup);
        ::chown(dir.file("graph.png").c_str(), kNobody, kNogroup);
    }
    std::vector<std::string> words = testing::update_words(dir, kSample);
    const std::vector<std::string> graph = graph_words(dir);
    words.insert(words.end(), graph.begin() + 3, graph.end());
    const Result r = testing::run_korvel(words);
    ASSERT_EQ(r.status, 0) << r.err;
    const Attributes log = attributes_of(dir.file("target.log"));
    const Attributes png = attributes_of(dir.file("graph.png"));
    EXPECT_EQ(log.mode, 0640u);
    EXPECT_EQ(png.mode, 0604u);
    // Shows that the placeholder text was really replaced, so the mode checked above belongs to a
    // newly drawn image and not to an untouched file.
    EXPECT_TRUE(is_png(dir.file("graph.png")));
    if (root) {
        EXPECT_EQ(log.uid, kNobody);
        EXPECT_EQ(log.gid, kNogroup);
        EXPECT_EQ(png.uid, kNobody);
        EXPECT_EQ(png.gid, kNogroup);
    }
}

}  // namespace
}  // namespace korvel
