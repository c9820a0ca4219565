// A target's directory as another local account can shape it: links planted
// where the run writes, a lock held for ever, logs out of the run's reach,
// requests too large to draw, standard descriptors closed. When the tests
// run as root, the other account's steps run as nobody (through setpriv) and
// the run itself as root, as in a real installation; the cases that need two
// accounts skip otherwise.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "png_image.h"
#include "traced_run.h"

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

// Numeric ids of the account that setpriv looks up by the names nobody and nogroup. chown, as_user
// and the ownership checks use these numbers, so the two-account tests need an account database in
// which both names map to 65534.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;
// Written to files that a run has no business with. The tests compare the whole text afterwards,
// so a truncation, an append and a rewrite all show.
const std::string kVictimText = "precious, and not korvel's";
const std::string kOwnedByAnother = "owned by another account";

// Judged by the effective id, which decides file access. The tests use it in three ways: to skip a
// whole test, to pass over a single row, or to choose between giving files to nobody and taking
// rights away from the test's own account.
bool running_as_root() { return ::geteuid() == 0; }

// Starts an attacker's command as nobody and returns its process id, or -1.
pid_t spawn_as_nobody(const std::vector<std::string>& command) {
    // The supplementary groups are cleared along with the user and group ids. Left in place,
    // root's groups would still give the child rights that nobody does not have, and a step
    // expected to be refused could succeed.
    std::vector<std::string> words{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups"};
    words.insert(words.end(), command.begin(), command.end());
    // The pointers refer to the strings in `words`, so `words` must not change after this loop.
    // Everything is built before fork, which leaves the child with nothing but system calls to
    // make. execvp needs the closing null pointer.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Both output streams of the command are discarded, so its complaints do not mix with the
        // test's output. Should the exec fail, the child leaves with 127, the value as_nobody
        // looks for.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("setpriv", argv.data());
        ::_exit(127);
    }
    // A failed fork comes back as -1 by the same path. Otherwise the caller owns the child and has
    // to wait for it, as as_nobody does at once and the tests with a looping command do after
    // killing it.
    return pid;
}

// Runs an attacker's command as nobody; its exit status, or -1 when it
// could not be started.
int as_nobody(const std::vector<std::string>& command) {
    // Spawns and waits, so the planted object is complete before the run under test starts. The
    // two ways of not starting, a failed fork and exit status 127, are folded into -1, which the
    // tests take as a reason to skip. A shell's 127 for a command it cannot find reads the same.
    const pid_t pid = spawn_as_nobody(command);
    if (pid < 0) return -1;
    const int status = testing::wait_child(pid);
    return status == 127 ? -1 : status;
}

// A directory any account may write, as a shared graph or log directory is.
void open_to_all(const TempDir& dir) { ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0); }

// Other tests change these words by position: 1 is the base name, 7 and 8 the columns and rows, 9
// the horizontal scale and 14 the number of tick intervals. The command proper starts at 3, so
// appending from begin() + 3 onwards adds a graph to the words of an update, and one run does
// both. Keep the order when adding words.
std::vector<std::string> graph_words(const TempDir& dir, const std::string& png = "graph.png") {
    // At the newest row's time: a later one would read ahead of the data.
    return {dir.path, "target", std::to_string(testing::kSeedTime),
            "p",      png,      "1250000",
            "1250000", "400",   "100",
            "1",      "1",      "0",
            "300",    "1",      "4",
            "1"};
}

// lstat does not follow a link, so a link to a regular file counts as not regular. That tells a
// file that replaced a planted link from the link itself. A missing name gives false.
bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Used in both directions: to show that a graph was really drawn, and to show that no image ended
// up in a log or in a directory where none belongs.
bool is_png(const std::string& path) {
    const testing::PngImage png(path);
    return png.im != nullptr;
}

// The zeros are also what attributes_of returns for a name that does not exist. Such a result has
// uid 0 like a file of root's, so a check of the owner means something only where the file is
// known to exist.
struct Attributes {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
};

// Describes the name itself, not what a link at it leads to. The mask 07777 drops the file type
// and keeps the permission, set-id and sticky bits, so a regular file of mode 0600 compares equal
// to 0600 although st_mode holds 0100600.
Attributes attributes_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_mode & 07777, st.st_uid, st.st_gid, st.st_ino};
}

// Runs to the end or for `limit` at most; a run still going then is killed
// and reported as status -1, so a hanging run fails the test, not the suite.
Result run_bounded(const std::vector<std::string>& words, ChildSetup setup,
                   const TempDir& scratch, std::chrono::seconds limit) {
    // `setup` is a copy, so the caller's output paths stay as they were. The output goes to files
    // in `scratch` and not into the directory under test, whose contents the tests examine. Files
    // also need no reader while the parent waits, as pipes would.
    setup.out_path = scratch.file("child.out");
    setup.err_path = scratch.file("child.err");
    Result r;
    r.status = testing::wait_at_most(testing::spawn_korvel(words, setup), limit);
    r.out = read_file(setup.out_path);
    r.err = read_file(setup.err_path);
    return r;
}

// ---------------------------------------------------------------------------
// Links another account planted where the run writes are removed or
// refused, never followed, and a refused one stays as it was.

struct PlantedLink {
    // Printed by SCOPED_TRACE, so a failure names its row. The text states what is planted and the
    // outcome expected of it.
    const char* why;
    const char* name;  // where the other account puts its link
    bool graph;        // the run draws (else it updates)
    // Also selects the checks: a nonzero status stands for a refusal, after which the log must be
    // byte for byte the same and the link still in place.
    int status;
    // The complete standard error text, compared exactly. An empty string requires a silent run.
    std::string err;
};

// The wording of the refusals differs on purpose. At the lock, one of the target's own names, a
// link is refused whoever owns it, hence the system's text for too many links. At an image the
// owner decides, hence the text about another account. Only the temporary log's link is removed,
// since that name holds nothing worth keeping.
const PlantedLink kPlantedLinks[] = {
    {"a link at the temporary log: removed as stale, a new file made", "target.tmp", false, 0, ""},
    {"a link at the image: refused, the link left in place", "graph.png", true, 1,
     "korvel: link owned by another account\nKorvel Error: Can't open graph.png for write\n"},
    {"a link at the lock file: refused, nothing changed", "target.lock", false, 1,
     "Korvel ERROR: korvel can't lock target.lock: Too many levels of symbolic links\n"},
};

// Three rows, each with a link to an existing file and with a dangling one, give six runs. The two
// kinds catch different slips: an open that creates would make the dangling link's target, and an
// open that truncates or writes would change the existing file.
TEST(HostileDirectory, PlantedLinksAreNeverFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the planting account as nobody";
    for (const PlantedLink& c : kPlantedLinks) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (dangling ? ", the link dangling" : ", to a file"));
            // `dir` is where the run works and nobody may write, `elsewhere` holds what the links
            // lead to, and `scratch` takes the run's output, so that neither of the others gains
            // files the test did not put there.
            TempDir dir, elsewhere, scratch;
            open_to_all(dir);
            testing::seed_target(dir);
            const std::string log_before = read_file(dir.file("target.log"));
            // "nowhere" is never created by the test. If it exists after the run, the run made it
            // by following the link.
            const std::string pointee = elsewhere.file(dangling ? "nowhere" : "victim");
            if (!dangling) write_file(pointee, kVictimText);
            // The link has to be made by nobody, because its owner is what the image check looks
            // at; a link made by this process would be root's. This needs the directory opened to
            // everyone first, otherwise ln fails and the assertion below stops the test.
            const int planted = as_nobody({"ln", "-s", pointee, dir.file(c.name)});
            if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
            ASSERT_EQ(planted, 0);

            const Result r = testing::run_child(
                c.graph ? graph_words(dir) : testing::update_words(dir, kSample), {}, scratch);
            // Status and message are checked before the files, so a wrong message for a correct
            // refusal shows as well.
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            if (dangling) {
                EXPECT_FALSE(file_exists(pointee)) << "the run created the link's target";
            } else {
                EXPECT_EQ(read_file(pointee), kVictimText) << "the run wrote through the link";
            }
            // A refused run has to leave everything as it was. The checks further down describe a
            // run that did its work, so this branch ends the round.
            if (c.status != 0) {
                EXPECT_EQ(read_file(dir.file("target.log")), log_before);
                struct stat st {};
                EXPECT_TRUE(::lstat(dir.file(c.name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                    << "the planted link was replaced";
                continue;
            }
            EXPECT_TRUE(is_regular(dir.file("target.log")));
            // The temporary log takes the log's name at the end of an update, so nothing may
            // remain at its own name. Here this also shows that the planted link there is gone.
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
        // Called after the log and backup are seeded and just before the run. An ASSERT inside it
        // leaves only the lambda, not the test.
        std::function<void(const TempDir&)> arrange;
        // The mode expected afterwards. 0600 in the first two rows shows the run set it; 0666 and
        // 0644 in the last two show it left another account's file alone.
        mode_t mode_after;
        bool needs_root;
        int status = 0;
        std::string err;
    } const cases[] = {
        {"made by the run: 0600", [](const TempDir&) {}, 0600, false, 0, ""},
        {"an older version's 0666 lock of the same account: made 0600",
         [](const TempDir& d) {
             // The chmod after the write sets the exact mode; a mode given at creation would be
             // reduced by the umask in force.
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0666);
         },
         0600, false, 0, ""},
        {"another account's lock in root's directory: refused, left as it is",
         [](const TempDir& d) {
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0666);
             // Only the lock changes hands and the directory stays root's. The lock's owner is
             // then neither the run's account nor the directory's owner, which is why the run
             // refuses it.
             ASSERT_EQ(::chown(d.file("target.lock").c_str(), kNobody, kNogroup), 0);
         },
         0666, true, 1, "Korvel ERROR: korvel can't lock target.lock: owned by another account\n"},
        {"the directory owner's lock, as root: used, left as it is",
         [](const TempDir& d) {
             // Here the directory is given away too, the one difference in ownership from the row
             // above. With the lock's owner also the directory's owner, root's run accepts the
             // lock and must not tighten its mode to 0600.
             EXPECT_EQ(::chown(d.path.c_str(), kNobody, kNogroup), 0);
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0644);
             EXPECT_EQ(::chown(d.file("target.lock").c_str(), kNobody, kNogroup), 0);
         },
         0644, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A plain continue, since GTEST_SKIP would end the test and lose the rows that need no
        // root.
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

// A shared lock needs no more than an open for reading, so it is the least that another account
// could ask for. If even that is refused, an exclusive lock is out of its reach as well.
TEST(HostileDirectory, AnotherAccountCannotTakeTheLock) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    TempDir dir, scratch;
    open_to_all(dir);
    testing::seed_target(dir);
    // This run makes the lock file as root. Without it, flock(1) would create the file itself in
    // the open directory, as nobody's own, and succeed. The run has ended by the next step and
    // holds no lock, so a failure there comes from the open.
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
        // flock is reached only when the open succeeded, and it waits without limit, so the file
        // must be free when a HeldLock is made. Tests that depend on the lock check `locked`
        // before going on.
        locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    }
    ~HeldLock() { release(); }
    // Closing the descriptor gives up the lock, because a flock lock belongs to the open file and
    // no other process shares this one. Setting fd to -1 lets a test release early and the
    // destructor call this again without closing a number that may have been reused.
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd;
    bool locked;
};

// The run must end by itself with a message, after the time it was given and without touching the
// log. The lock stays held until the end of the test, so there is no other way out for the run.
TEST(HostileDirectory, ALockHeldForEverCostsABoundedWait) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    const std::string log_before = read_file(dir.file("target.log"));
    const HeldLock lock(dir);
    ASSERT_TRUE(lock.locked);
    ChildSetup setup;
    // The value is in seconds and may be a fraction. 0.3 keeps the test short, while the limit of
    // 30 seconds below is a hundred times longer, so a run that ignores the setting is killed and
    // shows as status -1 instead of 1.
    setup.env = {"KORVEL_LOCK_TIMEOUT=0.3"};
    const auto start = Clock::now();
    const Result r = run_bounded(testing::update_words(dir, kSample), setup, scratch,
                                 std::chrono::seconds(30));
    // Measured on the steady clock around the whole run, start-up included, so it can exceed 0.3
    // but not fall below it when the wait is honoured. Only the lower bound is checked; the upper
    // one is run_bounded's limit.
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Korvel ERROR: korvel gave up waiting for target.lock\n");
    EXPECT_EQ(r.out, "");
    EXPECT_GE(waited, 0.3) << "gave up before the time it was given";
    EXPECT_EQ(read_file(dir.file("target.log")), log_before);
    EXPECT_FALSE(file_exists(dir.file("target.tmp")));
}

// The counterpart of the bounded wait: a run that finds the lock taken must go on as soon as it is
// free. It is spawned and not run to its end, because the lock has to be released while it waits.
TEST(HostileDirectory, ALockReleasedWhileWaitingIsTaken) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    HeldLock lock(dir);
    ASSERT_TRUE(lock.locked);
    ChildSetup setup;
    setup.out_path = scratch.file("out");
    setup.err_path = scratch.file("err");
    setup.env = {"KORVEL_LOCK_TIMEOUT=30"};
    const pid_t pid = testing::spawn_korvel(testing::update_words(dir, kSample), setup);
    // The pause gives the run time to reach the lock. If it starts slowly the log is still
    // untouched, so the check that follows cannot fail because of a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time,
              testing::kSeedTime) << "the run did not wait for the lock";
    lock.release();
    // The timeout of 30 seconds is far longer than the 200 ms of holding, so a run that gave up
    // would have to have misread it. Its messages are shown on failure because spawn_korvel does
    // not collect them.
    EXPECT_EQ(testing::wait_child(pid), 0) << read_file(setup.err_path);
    EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, kSample);
}

// ---------------------------------------------------------------------------
// A log that exists but cannot be read ends the run before any command.

struct OutOfReach {
    // Names the row in the failure trace and in the reason for a skip.
    const char* why;
    // Prepares the directory; adjusts the run (another user, say). False: skip.
    std::function<bool(const TempDir&, ChildSetup&)> arrange;
    // The run's complete standard error. Both runs of a row must give it, which shows that the
    // first left the same situation behind for the second.
    std::string err;
};

// Comes first when the log cannot be read and the run turns to the backup. It has to stand above
// the table that joins it to other text, because strings at namespace scope are built in the order
// of their definitions.
const std::string kPrimaryWarning =
    "Korvel WARNING: korvel could not read the primary log file for target\n";

const OutOfReach kOutOfReach[] = {
    {"log and backup of another account, mode 600",
     [](const TempDir& d, ChildSetup& setup) {
         // As root the files stay root's with mode 0600 and the run goes to nobody, who may not
         // read them. Without root there is no second account, so mode 0 takes away the right of
         // the files' own owner. Either way the open fails with permission denied.
         testing::seed_target(d);
         ::chmod(d.file("target.log").c_str(), running_as_root() ? 0600 : 0);
         ::chmod(d.file("target.old").c_str(), running_as_root() ? 0600 : 0);
         // Write access to the directory matters here: such a run could rename a new log over the
         // old one although it cannot read it. That replacement is what this row rules out.
         if (running_as_root()) {
             ::chmod(d.path.c_str(), 0777);  // the run may write the directory, not the files
             setup.as_user = kNobody;
         }
         return true;
     },
     "Korvel ERROR: korvel can't read target.log: Permission denied\n"},
    {"a FIFO at the log: refused at once, not waited on",
     [](const TempDir& d, ChildSetup&) {
         // Seeding first leaves a good backup behind the odd object. A run that took the object
         // for a missing log could carry on from the backup and replace it, and the later checks
         // would show that.
         testing::seed_target(d);
         ::unlink(d.file("target.log").c_str());
         // Opening a FIFO for reading waits until somebody opens it for writing, which never
         // happens here. A run that opens it the plain way hangs until the time limit.
         return ::mkfifo(d.file("target.log").c_str(), 0644) == 0;
     },
     "Korvel ERROR: korvel can't read target.log: not a regular file\n"},
    {"a link to /dev/zero at the log: never followed",
     [](const TempDir& d, ChildSetup&) {
         testing::seed_target(d);
         ::unlink(d.file("target.log").c_str());
         // /dev/zero never ends, so a run that followed the link and read to the end would not
         // finish.
         return ::symlink("/dev/zero", d.file("target.log").c_str()) == 0;
     },
     "Korvel ERROR: korvel can't read target.log: Too many levels of symbolic links\n"},
    {"a log of 257 MiB (sparse): past any log the tool writes",
     [](const TempDir& d, ChildSetup&) {
         testing::seed_target(d);
         // 257 << 20 is 269484032 bytes. The file keeps its seeded text and is extended by a hole,
         // so it has the size without taking the disk space.
         return ::truncate(d.file("target.log").c_str(), off_t{257} << 20) == 0;
     },
     "Korvel ERROR: korvel can't read target.log: file too large\n"},
    {"no log and a FIFO at the backup: the warning, then the refusal",
     [](const TempDir& d, ChildSetup&) {
         // The directory is not seeded: with no log at all the run has to look at the backup, and
         // only there meets the FIFO.
         return ::mkfifo(d.file("target.old").c_str(), 0644) == 0;
     },
     kPrimaryWarning + "Korvel ERROR: korvel can't read target.old: not a regular file\n"},
};

// For each obstacle, two runs of an update and a graph together must stop with the same error and
// print nothing. Log and backup have to remain the very same files, and no image may appear, since
// the run ends before either command.
TEST(HostileDirectory, ALogOutOfReachIsNeverReplaced) {
    for (const OutOfReach& c : kOutOfReach) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        ChildSetup setup;
        if (!c.arrange(dir, setup)) GTEST_SKIP() << "cannot arrange: " << c.why;
        // The structures start as zeros and lstat leaves them so when the name is missing. In the
        // row without a log, equal values before and after therefore show that no log was made.
        struct stat log_before {}, old_before {};
        ::lstat(dir.file("target.log").c_str(), &log_before);
        ::lstat(dir.file("target.old").c_str(), &old_before);
        // Twice: the second run would remove the last copy if the first had
        // replaced the log.
        for (int run = 0; run < 2; ++run) {
            // The second run asks for a time 300 later, so it is a new sample and not a repetition
            // of the first one.
            std::vector<std::string> words = testing::update_words(dir, kSample + 300 * run);
            const std::vector<std::string> graph = graph_words(dir);
            words.insert(words.end(), graph.begin() + 3, graph.end());
            // Twenty seconds end a run that waits on the FIFO or reads the endless device. It then
            // reports status -1, which fails the check for 1.
            const Result r = run_bounded(words, setup, scratch, std::chrono::seconds(20));
            if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
        struct stat log_after {}, old_after {};
        ::lstat(dir.file("target.log").c_str(), &log_after);
        ::lstat(dir.file("target.old").c_str(), &old_after);
        // A new inode would mean that another file was renamed into place; a changed size or time
        // would mean that the same file was written. Together they cover both ways of replacing
        // the log.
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
        // An image is already there, so a run that opened or cleared the name before checking the
        // size would be caught.
        write_file(dir.file("graph.png"), "an earlier image");
        std::vector<std::string> words = graph_words(dir);
        words[7] = c.maxx;
        words[8] = c.maxy;
        words[9] = c.xscale;
        const Result r = testing::run_korvel(words);
        EXPECT_EQ(r.status, 1);
        // A graph normally prints its summary lines before it opens the image. Empty output shows
        // that the size is checked earlier still.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "korvel: File too large\nKorvel Error: Can't open graph.png for write\n");
        EXPECT_EQ(read_file(dir.file("graph.png")), "an earlier image");
    }
}

// Both graphs are drawn in one run from the same log and time and differ only in word 14. If
// 100000000 is cut to 10000 the files must match byte for byte.
TEST(HostileDirectory, TickIntervalsBeyondTenThousandCountAsTenThousand) {
    TempDir dir;
    testing::seed_target(dir);
    std::vector<std::string> words = graph_words(dir, "most.png");
    words[14] = "10000";
    std::vector<std::string> more = graph_words(dir, "beyond.png");
    more[14] = "100000000";
    // The first three words, directory, base name and time, are given once per run; the second
    // graph adds only its command.
    words.insert(words.end(), more.begin() + 3, more.end());
    const Result r = testing::run_korvel(words);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string most = read_file(dir.file("most.png"));
    // Without this check two missing images would compare as equal and the test would pass with
    // nothing drawn.
    ASSERT_FALSE(most.empty());
    // Compared inside EXPECT_TRUE so that a failure does not print two binary images.
    EXPECT_TRUE(read_file(dir.file("beyond.png")) == most);
}

// ---------------------------------------------------------------------------
// Closed standard descriptors are never handed to the files the run opens.

TEST(HostileDirectory, ClosedStandardDescriptorsGoNowhere) {
    struct Case {
        const char* why;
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
        // Leaving the directory empty makes the run warn that it found no history, which is the
        // output that must go nowhere when descriptor 2 is closed.
        if (!c.first_run) testing::seed_target(dir);
        ChildSetup setup;
        setup.closed = {c.closed};
        const Result r = testing::run_child(
            c.graph ? graph_words(dir) : testing::update_words(dir, kSample), setup, scratch);
        EXPECT_EQ(r.status, c.status);
        // With standard error closed there is no output to compare, so that row is judged by its
        // status and files.
        if (c.closed != 2) {
            EXPECT_EQ(r.err, c.err);
        }
        // The lock file is empty by rule, so a single stray byte in it is visible.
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
    // The loop ends at 200 kills or after 8 seconds, whichever comes first, so a slow machine does
    // fewer rounds and does not hold up the suite.
    constexpr int kKillsWanted = 200;
    constexpr auto kTimeBudget = std::chrono::seconds(8);
    TempDir dir, ref_dir;
    testing::seed_target(dir);
    testing::seed_target(ref_dir);
    // Two graphs that differ: the second one transparent.
    const auto words_of = [](const TempDir& d, int variant) {
        // Variant 1 puts "-t" at index 3, in front of the "p" command. Alternating the two
        // variants makes every new image differ from the one it replaces, so the test can tell
        // which of them is in place.
        std::vector<std::string> w = graph_words(d);
        if (variant == 1) w.insert(w.begin() + 3, "-t");
        return w;
    };
    // Reference images are drawn in a second directory that is never disturbed. Drawing is
    // repeatable for the same log, time and words, so what a killed run leaves can be compared
    // with them byte for byte.
    std::string image[2];
    for (int v = 0; v < 2; ++v) {
        ASSERT_EQ(testing::run_korvel(words_of(ref_dir, v)).status, 0);
        image[v] = read_file(ref_dir.file("graph.png"));
    }
    ASSERT_NE(image[0], image[1]);

    ASSERT_EQ(testing::run_korvel(words_of(dir, 0)).status, 0);
    // The fixed seed repeats the same list of delays each time. The point at which a kill lands
    // still depends on the machine, hence the many rounds.
    std::mt19937 rng(20261224);
    // Delays of 0 to 4000 microseconds spread the kills from before the program has started to
    // after it may have ended.
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int shown = 0;  // the variant the image holds now
    int kills = 0, old_kept = 0, new_in_place = 0, finished = 0;
    const auto deadline = Clock::now() + kTimeBudget;
    while (kills < kKillsWanted && Clock::now() < deadline && !HasFailure()) {
        const int next = 1 - shown;
        const pid_t pid = testing::spawn_korvel(words_of(dir, next));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(pid, SIGKILL);
        // A child killed by signal 9 reports 128 + 9 = 137. One that ended first keeps its own
        // status. Until wait_child collects it the process id stays reserved, so the kill cannot
        // reach an unrelated process.
        const bool killed = testing::wait_child(pid) == 128 + SIGKILL;
        const std::string now = read_file(dir.file("graph.png"));
        // The content has to equal one of the two references in full. A partly written or empty
        // image matches neither and stops the test with its size.
        ASSERT_TRUE(now == image[next] || now == image[shown])
            << "after " << kills << " kills the image is neither the old nor the new one ("
            << now.size() << " bytes)";
        if (!killed) {
            ++finished;
        } else {
            ++kills;
            // The conditional picks the counter to raise: a kill after the rename finds the new
            // image in place, a kill before it the old one.
            ++(now == image[next] ? new_in_place : old_kept);
        }
        // Follows what is really there, not what was asked for. A killed run that got as far as
        // the rename has changed the image, and the next round must start from that.
        if (now == image[next]) shown = next;
    }
    std::printf("[ images   ] %d kills: %d left the old image, %d the new one; %d runs ended first\n",
                kills, old_kept, new_in_place, finished);
    // If every run ended before its kill, the loop would have shown nothing about interrupted
    // runs.
    EXPECT_GT(kills, 0);
}

// A run normally makes a new image and renames it into place, which needs write access to the
// directory. Without that it has to write into the existing file, and the unchanged inode shows
// that it did.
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
        // In the link row the image proper is own.png and graph.png is a link to it; otherwise
        // graph.png is the file itself. The attribute checks use this path in both rows.
        const std::string image = dir.file(c.link ? "own.png" : "graph.png");
        write_file(image, "an earlier image");
        if (c.link) {
            ASSERT_EQ(::symlink(image.c_str(), dir.file("graph.png").c_str()), 0);
        }
        ChildSetup setup;
        // Mode bits do not stop root, so as root the run is handed to nobody. Without root,
        // removing the owner's write bit from the directory has the same effect on the test's own
        // account.
        if (running_as_root()) {
            // The directory stays root's; the image file is given to nobody.
            ASSERT_EQ(::chown(image.c_str(), kNobody, kNogroup), 0);
            ::chmod(dir.path.c_str(), 0755);
            setup.as_user = kNobody;
        } else {
            ::chmod(dir.path.c_str(), 0555);
        }
        // Taken after the change of owner, so the comparison below is with the account the image
        // was given to.
        const Attributes before = attributes_of(image);
        const Result r = testing::run_child(graph_words(dir), setup, scratch);
        if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        const Attributes after = attributes_of(image);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_TRUE(is_png(image));
        // The run writes to what the link leads to and must not put a file in the link's place.
        if (c.link) {
            struct stat st {};
            EXPECT_TRUE(::lstat(dir.file("graph.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        }
    }
}

// 0640 and 0604 are not modes that a usual umask gives a new file, so finding them afterwards
// means that they were carried over from the replaced files. One run does the update and the
// graph, so both kinds of replacement are covered.
TEST(HostileDirectory, NewFilesKeepTheModeAndOwnerOfThoseTheyReplace) {
    TempDir dir;
    testing::seed_target(dir);
    write_file(dir.file("graph.png"), "an earlier image");
    ASSERT_EQ(::chmod(dir.file("target.log").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(dir.file("graph.png").c_str(), 0604), 0);
    const bool root = running_as_root();
    // Only root can give files away and give a new file the former owner again. Without root the
    // test still checks the modes.
    if (root) {
        ASSERT_EQ(::chown(dir.file("target.log").c_str(), kNobody, kNogroup), 0);
        ASSERT_EQ(::chown(dir.file("graph.png").c_str(), kNobody, kNogroup), 0);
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
    EXPECT_TRUE(is_png(dir.file("graph.png")));
    if (root) {
        EXPECT_EQ(log.uid, kNobody);
        EXPECT_EQ(log.gid, kNogroup);
        EXPECT_EQ(png.uid, kNobody);
        EXPECT_EQ(png.gid, kNogroup);
    }
}


// ---------------------------------------------------------------------------
// What stands at the image's name: only a regular file is renamed over; a
// character device or FIFO is written where it is; the rest is left alone.

std::string open_failure(const std::string& file, const std::string& reason) {
    // Two lines: the reason, then the image's name exactly as it was given on the command line,
    // not as a resolved path.
    return "korvel: " + reason + "\nKorvel Error: Can't open " + file + " for write\n";
}

// The mode is reduced by the umask. mknod for a device needs privilege, so false is an ordinary
// answer, and the callers pass over the case.
bool make_node(const std::string& path, mode_t type, dev_t device) {
    return ::mknod(path.c_str(), type | 0666, device) == 0;
}

// A Unix socket bound at `path`; its descriptor (closed by the caller), or -1.
int bind_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The length has to be less than the array's size, not equal, so that the closing zero fits. A
    // long temporary directory can exceed it, and the test that uses this then skips.
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return -1;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Binding is what creates the socket file at the path. Nothing listens on it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 0 stands for a missing name and is no valid file type, so it never equals one of the S_IF
// values. Links are reported as links.
mode_t type_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The stage of a failure shows in its text. A full device opens and then fails on writing, so the
// message says "Can't write"; a FIFO without a reader, a directory or a link fails on opening and
// says "Can't open". Whatever is not a regular file has to be the same object afterwards.
TEST(HostileDirectory, WhatStandsAtTheImageNameDecides) {
    struct Case {
        const char* why;
        // Puts something at <dir>/graph.png; false: cannot here (skip the case).
        std::function<bool(const TempDir&)> arrange;
        int status;
        std::string err;
        // lstat's type of graph.png after the run. S_IFREG appears in the first two rows, where
        // the run makes or replaces a file; the other rows expect the type they started with.
        mode_t type_after;  // what stands at graph.png afterwards
        bool png_after;     // and it holds the new image
    } const cases[] = {
        {"nothing: a new image", [](const TempDir&) { return true; }, 0, "", S_IFREG, true},
        {"a regular file: replaced",
         [](const TempDir& d) {
             write_file(d.file("graph.png"), "an earlier image");
             return true;
         },
         0, "", S_IFREG, true},
        {"a character device like /dev/null: written, and it stays",
         [](const TempDir& d) { return make_node(d.file("graph.png"), S_IFCHR, ::makedev(1, 3)); },
         0, "", S_IFCHR, false},
        {"a character device like /dev/full: the write fails, and it stays",
         [](const TempDir& d) { return make_node(d.file("graph.png"), S_IFCHR, ::makedev(1, 7)); },
         1, "korvel: No space left on device\nKorvel Error: Can't write graph.png\n", S_IFCHR,
         false},
        {"a FIFO with no reader: fails at once, and it stays",
         [](const TempDir& d) { return ::mkfifo(d.file("graph.png").c_str(), 0666) == 0; }, 1,
         open_failure("graph.png", "No such device or address"), S_IFIFO, false},
        {"a block device: refused, and it stays",
         [](const TempDir& d) { return make_node(d.file("graph.png"), S_IFBLK, ::makedev(7, 0)); },
         1, open_failure("graph.png", "not a regular file"), S_IFBLK, false},
        {"a directory: refused, and it stays",
         [](const TempDir& d) { return ::mkdir(d.file("graph.png").c_str(), 0755) == 0; }, 1,
         open_failure("graph.png", "Is a directory"), S_IFDIR, false},
        {"a link to /proc/self/fd/1: refused, and it stays",
         [](const TempDir& d) {
             // Following this would send the image to the run's own standard output, in the middle
             // of the summary lines. The count of eight lines below would be likely to notice.
             return ::symlink("/proc/self/fd/1", d.file("graph.png").c_str()) == 0;
         },
         1, open_failure("graph.png", "Too many levels of symbolic links"), S_IFLNK, false},
        {"a link of the run's own to /dev/stdout: refused, and it stays",
         [](const TempDir& d) { return ::symlink("/dev/stdout", d.file("graph.png").c_str()) == 0; },
         1, open_failure("graph.png", "Too many levels of symbolic links"), S_IFLNK, false},
    };
    // The node is made here, never under /dev: a faulty run as root would
    // break the machine's own /dev/null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        // Only this row is given up, with a note in the output, since device nodes cannot be made
        // without privilege while the other rows can.
        if (!c.arrange(dir)) {
            std::printf("[ skipped  ] %s: cannot be made here\n", c.why);
            continue;
        }
        struct stat before {};
        ::lstat(dir.file("graph.png").c_str(), &before);
        const Result r = testing::run_child(graph_words(dir), {}, scratch);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // All rows expect eight summary lines, the failing ones too: the lines are printed whether
        // or not the image can be opened afterwards.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8) << "the summary lines";
        EXPECT_EQ(type_of(dir.file("graph.png")), c.type_after);
        if (c.png_after) {
            EXPECT_TRUE(is_png(dir.file("graph.png")));
        }
        if (c.type_after != S_IFREG) {
            struct stat after {};
            ::lstat(dir.file("graph.png").c_str(), &after);
            // The same type is not enough, as a device could have been removed and made again. The
            // inode shows that the object is the same, and the device number that it still stands
            // for the same device.
            EXPECT_EQ(after.st_ino, before.st_ino) << "the object was replaced";
            EXPECT_EQ(after.st_rdev, before.st_rdev);
        }
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
}

// Opening a socket file by its name fails with ENXIO, so the text is the same as for a FIFO
// without a reader. The file has to be a socket still.
TEST(HostileDirectory, ASocketAtTheImageNameStays) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    // The descriptor stays open for the length of the run. Closing it afterwards does not remove
    // the name, so the type can still be checked.
    const int sock = bind_socket(dir.file("graph.png"));
    if (sock < 0) GTEST_SKIP() << "no Unix socket can be bound here";
    const Result r = testing::run_child(graph_words(dir), {}, scratch);
    ::close(sock);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, open_failure("graph.png", "No such device or address"));
    EXPECT_EQ(type_of(dir.file("graph.png")), static_cast<mode_t>(S_IFSOCK));
}

// The same device case with the image given as an absolute path instead of a name relative to the
// run's directory. Both ways must lead to writing in place and to the full eight summary lines.
TEST(HostileDirectory, ANodeNamedFromTheRootIsWrittenInPlace) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    if (!make_node(dir.file("null"), S_IFCHR, ::makedev(1, 3))) GTEST_SKIP() << "no mknod here";
    const Result r = testing::run_child(graph_words(dir, dir.file("null")), {}, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8);
    EXPECT_EQ(type_of(dir.file("null")), static_cast<mode_t>(S_IFCHR));
}

TEST(HostileDirectory, AFifoWithAReaderGetsTheImage) {
    TempDir dir, ref, scratch;
    testing::seed_target(dir);
    testing::seed_target(ref);
    // The same graph drawn into a regular file in another directory gives the bytes to expect from
    // the FIFO.
    ASSERT_EQ(testing::run_korvel(graph_words(ref)).status, 0);
    ASSERT_EQ(::mkfifo(dir.file("graph.png").c_str(), 0666), 0);
    // Open for reading first (O_NONBLOCK: there is no writer yet); the
    // image, a few kilobytes, fits the pipe's buffer.
    const int reader = ::open(dir.file("graph.png").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Result r = testing::run_child(graph_words(dir), {}, scratch);
    std::string got;
    char buf[4096];
    // The run has ended, so no writer is left and read returns 0 once the buffer is empty. Reading
    // in pieces of 4096 bytes makes the image's length irrelevant.
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, read_file(ref.file("graph.png")));
    EXPECT_EQ(type_of(dir.file("graph.png")), static_cast<mode_t>(S_IFIFO));
}

// ---------------------------------------------------------------------------
// Links: never at the target's own names; in a directory or at an image,
// followed only when root or the run's own user owns them.

TEST(HostileDirectory, LinksAtTheTargetsOwnNamesAreNeverFollowed) {
    // The rows cover the log, the backup and the lock. For the log both owners are tried with the
    // same expected message: at these names it makes no difference whose link it is.
    struct Case {
        const char* why;
        const char* name;  // where the link stands
        bool by_nobody;    // planted by another account (else by the run's own)
        std::string err;
    } const cases[] = {
        {"another account's link at the log", "target.log", true,
         "Korvel ERROR: korvel can't read target.log: Too many levels of symbolic links\n"},
        {"the run's own link at the log", "target.log", false,
         "Korvel ERROR: korvel can't read target.log: Too many levels of symbolic links\n"},
        {"the run's own link at the backup, no log", "target.old", false,
         kPrimaryWarning +
             "Korvel ERROR: korvel can't read target.old: Too many levels of symbolic links\n"},
        {"the run's own link at the lock", "target.lock", false,
         "Korvel ERROR: korvel can't lock target.lock: Too many levels of symbolic links\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.by_nobody && !running_as_root()) continue;
        // `secret` holds a log that nobody could not read, in a directory nobody could not enter.
        // Following the link would let the run read it and write its history into `pub`, where the
        // other account can look.
        TempDir pub, secret, scratch;
        testing::seed_target(secret);
        ASSERT_EQ(::chmod(secret.path.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(secret.file("target.log").c_str(), 0600), 0);
        const std::string secret_log = read_file(secret.file("target.log"));
        // For the backup row `pub` stays empty, because the run looks at target.old only when
        // there is no log. The other rows get the usual files and then lose the one whose name the
        // link needs.
        if (std::string(c.name) != "target.old") testing::seed_target(pub);
        ::unlink(pub.file(c.name).c_str());
        // Written once as a command and used twice: nobody runs it as it stands, and the run's own
        // account passes words 2 and 3 to symlink.
        const std::vector<std::string> link{"ln", "-s", secret.file("target.log"), pub.file(c.name)};
        if (c.by_nobody) {
            open_to_all(pub);
            const int planted = as_nobody(link);
            if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
            ASSERT_EQ(planted, 0);
        } else {
            ASSERT_EQ(::symlink(link[2].c_str(), link[3].c_str()), 0);
        }
        const Result r = testing::run_child(testing::update_words(pub, kSample), {}, scratch);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(type_of(pub.file(c.name)), static_cast<mode_t>(S_IFLNK));
        EXPECT_FALSE(file_exists(pub.file("target.tmp")));
        // The secret log has to keep its text and its mode, since a run that followed the link
        // might also rewrite it or change its rights.
        EXPECT_EQ(read_file(secret.file("target.log")), secret_log);
        EXPECT_EQ(attributes_of(secret.file("target.log")).mode, 0600u);
        // A run that had followed the backup's link would have written a new target.log from what
        // it read there.
        if (std::string(c.name) == "target.old") {
            EXPECT_FALSE(file_exists(pub.file("target.log")));
        }
    }
}

// A chain of `count` links of the run's own, link1 -> link2 -> ... -> `end`.
void chain_links(const TempDir& dir, int count, const std::string& end) {
    // For count 3 and end E this makes link1 -> link2, link2 -> link3 and link3 -> E, so reaching
    // E from link1 takes exactly `count` steps. The inner targets are plain names, resolved in the
    // links' own directory.
    for (int k = 1; k <= count; ++k) {
        const std::string to = k == count ? end : "link" + std::to_string(k + 1);
        ASSERT_EQ(::symlink(to.c_str(), dir.file("link" + std::to_string(k)).c_str()), 0);
    }
}

// Image and base names are resolved link by link, and whoever owns a link decides whether it is
// followed. The rows put links at the last part of a name and at a directory in it, and test the
// limit on their number from both sides: forty pass, forty-one do not.
TEST(HostileDirectory, LinksInNamesAreFollowedOnlyWhenTrusted) {
    struct Case {
        const char* why;
        // Prepares <dir> (the run's directory) and <elsewhere>; the image's
        // name and the base name to use.
        std::function<void(const TempDir&, const TempDir&)> arrange;
        // The base name replaces word 1 of the run. A base of "target" lives in `dir`;
        // "sub/target" reaches `elsewhere` through the link.
        std::string base, image;
        bool needs_root;
        int status;
        std::string err;
        // Empty means that no image may be found at g.png in `elsewhere`, so a refusal is checked
        // by its effect as well as by its message.
        std::string png_in_elsewhere;  // where the image must be found, if any
    } const cases[] = {
        {"another account's link as the image's directory: refused",
         [](const TempDir& d, const TempDir& e) {
             // The link is nobody's because nobody runs ln. Root's own links in the other rows
             // come from symlink called by this process.
             ASSERT_EQ(as_nobody({"ln", "-s", e.path, d.file("images")}), 0);
         },
         "target", "images/g.png", true, 1,
         open_failure("images/g.png", "link owned by another account"), ""},
        {"a link of root's as the image's directory: followed",
         [](const TempDir& d, const TempDir& e) {
             ASSERT_EQ(::symlink(e.path.c_str(), d.file("images").c_str()), 0);
         },
         "target", "images/g.png", false, 0, "", "g.png"},
        {"another account's link at the image: refused",
         [](const TempDir& d, const TempDir& e) {
             ASSERT_EQ(as_nobody({"ln", "-s", e.file("g.png"), d.file("g.png")}), 0);
         },
         "target", "g.png", true, 1, open_failure("g.png", "link owned by another account"), ""},
        {"the run's own link at the image: the image it leads to is replaced",
         [](const TempDir& d, const TempDir& e) {
             write_file(e.file("g.png"), "an earlier image");
             ASSERT_EQ(::symlink(e.file("g.png").c_str(), d.file("g.png").c_str()), 0);
         },
         "target", "g.png", false, 0, "", "g.png"},
        {"another account's link in the base name: no lock, no log made there",
         [](const TempDir& d, const TempDir& e) {
             // The target's files stand where the link leads, so following it would find a usable
             // log. The refusal already comes at the lock, before anything is read or made there.
             testing::seed_target(e);
             ASSERT_EQ(as_nobody({"ln", "-s", e.path, d.file("sub")}), 0);
         },
         "sub/target", "g.png", true, 1,
         "Korvel ERROR: korvel can't lock sub/target.lock: link owned by another account\n", ""},
        {"forty links: followed",
         [](const TempDir& d, const TempDir& e) { chain_links(d, 40, e.file("g.png")); },
         "target", "link1", false, 0, "", "g.png"},
        {"forty-one links: too many",
         [](const TempDir& d, const TempDir& e) { chain_links(d, 41, e.file("g.png")); },
         "target", "link1", false, 1, open_failure("link1", "Too many levels of symbolic links"),
         ""},
        {"forty-one links as a directory: too many",
         [](const TempDir& d, const TempDir& e) { chain_links(d, 41, e.path); },
         "target", "link1/g.png", false, 1,
         open_failure("link1/g.png", "Too many levels of symbolic links"), ""},
        {"a name through /proc: refused",
         [](const TempDir&, const TempDir&) {}, "target", "/proc/self/cwd/g.png", false, 1,
         open_failure("/proc/self/cwd/g.png", "Too many levels of symbolic links"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.needs_root && !running_as_root()) continue;
        TempDir dir, elsewhere, scratch;
        open_to_all(dir);
        open_to_all(elsewhere);
        // With a base name through a link the row seeds `elsewhere` itself. `dir` then stays
        // without a log of its own that a run could pick up by mistake.
        if (c.base == "target") testing::seed_target(dir);
        c.arrange(dir, elsewhere);
        // A failed ASSERT in the arranging lambda returns from the lambda alone. This check keeps
        // the test from going on with a half-prepared directory.
        if (HasFatalFailure()) return;
        const std::vector<std::string> before_elsewhere = {read_file(elsewhere.file("target.log"))};
        std::vector<std::string> words = graph_words(dir, c.image);
        words[1] = c.base;
        const Result r = testing::run_child(words, {}, scratch);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (!c.png_in_elsewhere.empty()) {
            EXPECT_TRUE(is_png(elsewhere.file(c.png_in_elsewhere)));
        } else {
            EXPECT_FALSE(is_png(elsewhere.file("g.png"))) << "an image was written elsewhere";
        }
        // In the base name row this is a real log that must not have been updated. The checks that
        // follow make sure that no lock and no temporary log were made there either.
        EXPECT_EQ(read_file(elsewhere.file("target.log")), before_elsewhere[0]);
        EXPECT_FALSE(file_exists(elsewhere.file("target.lock")));
        EXPECT_FALSE(file_exists(elsewhere.file("target.tmp")));
    }
}

// The positive case for a base name: a link owned by the run's account is followed, and the log,
// lock and backup are all kept in the directory it leads to.
TEST(HostileDirectory, ATrustedLinkInTheBaseNameIsFollowed) {
    TempDir dir, elsewhere;
    testing::seed_target(elsewhere);
    ASSERT_EQ(::symlink(elsewhere.path.c_str(), dir.file("sub").c_str()), 0);
    std::vector<std::string> words = testing::update_words(dir, kSample);
    words[1] = "sub/target";
    const Result r = testing::run_korvel(words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::shape_of(read_file(elsewhere.file("target.log"))).line1_time, kSample);
    EXPECT_TRUE(file_exists(elsewhere.file("target.lock")));
    EXPECT_TRUE(is_regular(elsewhere.file("target.old")));
}

// ---------------------------------------------------------------------------
// An image never takes the place of the target's own files.

TEST(HostileDirectory, AnImageNeverOverwritesTheTargetsOwnFiles) {
    struct Case {
        const char* why;
        std::string base, image;
        int status;
    } const cases[] = {
        {"the log", "target", "target.log", 1},
        {"the backup", "target", "target.old", 1},
        {"the lock", "target", "target.lock", 1},
        {"the temporary log", "target", "target.tmp", 1},
        {"the billing store", "target", "target.bill", 1},
        {"the billing store's temporary", "target", "target.bill.tmp", 1},
        {"the log by another way to its directory", "target", "here/target.log", 1},
        {"the log of a base name in a directory", "sub/target", "sub/target.log", 1},
        {"a name like the log's in another directory: an image", "target", "sub/target.log", 0},
        {"another target's log: an image", "target", "other.log", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        // "here" leads back to the directory itself, so here/target.log is target.log under
        // another spelling. Comparing the names as text would miss it.
        ASSERT_EQ(::symlink(".", dir.file("here").c_str()), 0);
        // Where the target's files live for this row. The same last name can then be the target's
        // own log in one row and a plain image in another.
        const std::string base_dir = c.base == "target" ? dir.path : dir.file("sub");
        TempDir unused;
        // The target's files where its base name puts them.
        testing::seed_target(unused);
        for (const char* suffix : {".log", ".old"}) {
            write_file(base_dir + "/target" + suffix, read_file(unused.file(std::string("target") + suffix)));
        }
        // Three times, as the monitoring would: a replaced log would be gone by the third.
        for (int run = 0; run < 3; ++run) {
            std::vector<std::string> words = testing::update_words(dir, kSample + 300 * run);
            words[1] = c.base;
            const std::vector<std::string> graph = graph_words(dir, c.image);
            // One run does the update and then the graph, as a monitoring job would.
            words.insert(words.end(), graph.begin() + 3, graph.end());
            words[2] = std::to_string(kSample + 300 * run);
            const Result r = testing::run_child(words, {}, scratch);
            EXPECT_EQ(r.status, c.status);
            if (c.status != 0) {
                EXPECT_EQ(r.err, open_failure(c.image, "one of the target's own files"));
            } else {
                EXPECT_EQ(r.err, "");
            }
        }
        EXPECT_FALSE(is_png(base_dir + "/target.log"));
        EXPECT_FALSE(is_png(base_dir + "/target.old"));
        EXPECT_EQ(testing::shape_of(read_file(base_dir + "/target.log")).line1_time,
                  kSample + 600);
    }
}

// A second name for one of the target's files is that file all the same.
TEST(HostileDirectory, AHardLinkToTheTargetsOwnFilesIsRefusedAsThem) {
    // (A lock with a second name is refused as a lock already.)
    for (const char* own : {"target.log", "target.old"}) {
        SCOPED_TRACE(own);
        TempDir dir, scratch;
        testing::seed_target(dir);
        // A hard link shares the inode and has no link type to notice, so the run has to compare
        // the files themselves and not their names. Only a graph is asked for, so the log and
        // backup should keep every byte.
        ASSERT_EQ(::link(dir.file(own).c_str(), dir.file("graph.png").c_str()), 0);
        const std::string before = read_file(dir.file(own));
        const Result r = testing::run_child(graph_words(dir), {}, scratch);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, open_failure("graph.png", "one of the target's own files"));
        EXPECT_EQ(read_file(dir.file(own)), before);
    }
}

// ---------------------------------------------------------------------------
// The billing store: what another account plants at its names is never
// written through. At the store's own name it stays, and the updates go on
// with the log; at its temporary it is removed as stale.

TEST(HostileDirectory, WhatIsPlantedAtTheBillingStoreIsNeverWrittenThrough) {
    // All rows plant as nobody, so without root there is nothing left to test.
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the planting account as nobody";
    struct Case {
        const char* why;
        const char* name;               // where nobody plants it
        // "%" and "VICTIM" are replaced by real paths later, because the temporary directories do
        // not exist yet when the table is built.
        std::vector<std::string> plant;  // the command, "%" the name's path
        bool start;                      // the run is B, not an update
        int status;
        std::string err;
        // 0 means that nothing may stand at the name afterwards, the outcome for the temporary;
        // otherwise the planted object must still be there.
        mode_t type_after;  // what stands at the name afterwards
    } const cases[] = {
        {"a link at the store: left, the log updated", "target.bill", {"ln", "-s", "VICTIM", "%"},
         false, 0,
         "Korvel WARNING: korvel can't read target.bill: Too many levels of symbolic links; billing "
         "not updated\n",
         S_IFLNK},
        {"a FIFO at the store: left, the log updated", "target.bill", {"mkfifo", "%"}, false, 0,
         "Korvel WARNING: korvel can't read target.bill: not a regular file; billing not updated\n",
         S_IFIFO},
        {"a FIFO at the store: B stops", "target.bill", {"mkfifo", "%"}, true, 1,
         "Korvel ERROR: korvel can't read target.bill: not a regular file\n", S_IFIFO},
        {"a link at the store's temporary: removed as stale", "target.bill.tmp",
         {"ln", "-s", "VICTIM", "%"}, false, 0, "", 0},
        {"a FIFO at the store's temporary: removed as stale", "target.bill.tmp", {"mkfifo", "%"},
         false, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, elsewhere, scratch;
        open_to_all(dir);
        testing::seed_target(dir);
        // A store started at the newest sample and one update later, so
        // the next update counts a row.
        const std::string seed_time = std::to_string(testing::kSeedTime);
        // The B command starts the billing store and the update after it gives the store something
        // to count. The rows then begin with a store in real use, not an empty one.
        ASSERT_EQ(testing::run_korvel({dir.path, "target", seed_time, "B"}).status, 0);
        ASSERT_EQ(testing::run_korvel(testing::update_words(dir, kSample)).status, 0);
        const std::string store_before = read_file(dir.file("target.bill"));
        // The real store has to make room for what is planted at its name. In the rows for the
        // temporary it stays, and its change is checked later.
        if (std::string(c.name) == "target.bill") ::unlink(dir.file(c.name).c_str());
        const std::string victim = elsewhere.file("victim");
        write_file(victim, kVictimText);
        std::vector<std::string> plant;
        for (const std::string& w : c.plant) {
            plant.push_back(w == "%" ? dir.file(c.name) : w == "VICTIM" ? victim : w);
        }
        const int planted = as_nobody(plant);
        if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
        ASSERT_EQ(planted, 0);

        // 300 after the update that prepared the store, so this is a new sample and a row can be
        // settled into the store.
        const int64_t t = kSample + 300;
        const std::vector<std::string> words =
            c.start ? std::vector<std::string>{dir.path, "target", std::to_string(t), "B"}
                    : testing::update_words(dir, t);
        // Bounded because a FIFO opened for reading or writing could keep the run waiting for
        // ever.
        const Result r = run_bounded(words, {}, scratch, std::chrono::seconds(20));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(victim), kVictimText) << "the run wrote through the link";
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
        if (c.type_after != 0) {
            EXPECT_EQ(type_of(dir.file(c.name)), c.type_after) << "what was planted was replaced";
        } else {
            EXPECT_FALSE(file_exists(dir.file("target.bill.tmp")));
            EXPECT_EQ(type_of(dir.file("target.bill")), static_cast<mode_t>(S_IFREG));
            // The planted temporary must not merely be removed: the store has to be a regular file
            // with new content, which shows that the run then wrote its own temporary and renamed
            // it.
            EXPECT_NE(read_file(dir.file("target.bill")), store_before) << "the store was not kept";
        }
        // Updates record the sample even when billing had to be left out. The B row takes no
        // sample, so its log is not checked.
        if (!c.start) {
            EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, t);
        }
    }
}

// ---------------------------------------------------------------------------
// New files: private from their creation until they are complete.

TEST(HostileDirectory, EveryNewFileIsCreatedPrivate) {
    struct Case {
        const char* why;
        bool first_run;  // no log, no image yet
        const char* umask_text;
    } const cases[] = {
        {"a first run under umask 022", true, "022"},
        {"a later run under umask 000", false, "000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        if (!c.first_run) {
            testing::seed_target(dir);
            write_file(dir.file("graph.png"), "an earlier image");
            ASSERT_EQ(::chmod(dir.file("target.log").c_str(), 0600), 0);
        }
        std::vector<std::string> words = testing::update_words(dir, kSample);
        const std::vector<std::string> graph = graph_words(dir);
        words.insert(words.end(), graph.begin() + 3, graph.end());
        // The text is parsed as octal, so "022" is 18 in decimal. The child inherits the mask, and
        // it is put back straight after the run so that later files of the suite are not affected.
        const mode_t old_mask = ::umask(static_cast<mode_t>(std::stoi(c.umask_text, nullptr, 8)));
        const auto traced = testing::run_traced(words, "open,openat,openat2", {}, scratch);
        ::umask(old_mask);
        if (!traced) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
        EXPECT_EQ(traced->result.status, 0);
        int creates = 0;
        for (const std::string& line : traced->trace) {
            // The trace also contains plain opens for reading. The calls that can make a file
            // carry one of these two flags, O_TMPFILE for a file that has no name yet.
            if (line.find("O_CREAT") == std::string::npos &&
                line.find("O_TMPFILE") == std::string::npos) {
                continue;
            }
            ++creates;
            // The mode is the last argument in the trace line, so ", 0600)" matches exactly this
            // mode. Under umask 000 nothing would be taken from a wider request, which makes that
            // row the stricter one.
            EXPECT_NE(line.find(", 0600)"), std::string::npos) << "a create that is not 0600: " << line;
        }
        // Guards the loop above: with no matching lines it would pass without having checked
        // anything.
        EXPECT_GE(creates, 2) << "the trace saw no creates of the log and image";
        // A first log gets the mode the umask allows, 0666 without 022, which is 0644. A later one
        // takes the 0600 of the log it replaces, although umask 000 would allow more.
        const mode_t expected_log = c.first_run ? 0644 : 0600;
        EXPECT_EQ(attributes_of(dir.file("target.log")).mode, expected_log);
        EXPECT_EQ(attributes_of(dir.file("graph.png")).mode, 0644u);
    }
}

// strace kills the run at a chosen call, so the interruption falls at the same step each time. The
// earlier image has to survive whole, and no unfinished file may remain beside it.
TEST(HostileDirectory, AGraphRunKilledBeforeItsImageIsNamedLeavesNothing) {
    struct Case {
        const char* why;
        // Passed to strace's -e option. The signal is sent when the run enters the named call:
        // write covers the time of filling the image, linkat the moment the finished file would
        // get a name.
        const char* inject;
    } const cases[] = {
        {"killed while writing the image", "inject=write:signal=KILL"},
        {"killed as it names the image", "inject=linkat:signal=KILL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        write_file(dir.file("graph.png"), "an earlier image");
        const auto traced =
            testing::run_traced(graph_words(dir), "write,linkat", {"-e", c.inject}, scratch);
        if (!traced) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
        EXPECT_EQ(traced->result.status, 128 + SIGKILL);
        EXPECT_EQ(read_file(dir.file("graph.png")), "an earlier image");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
            const std::string name = e.path().filename();
            // rfind with start position 0 can match only at the beginning, so this asks whether
            // the name starts with the prefix.
            if (name.rfind(".korvel-", 0) == 0) left.push_back(name);
        }
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    }
}

// ---------------------------------------------------------------------------
// Replaced files keep their group; an image rewritten in place has no other
// names.

TEST(HostileDirectory, AnotherAccountsRunKeepsTheReplacedGroup) {
    // The files belong to nobody but to a group nobody may or may not be in, which only root can
    // arrange.
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    constexpr gid_t kAdm = 4;
    struct Case {
        const char* why;
        std::vector<gid_t> groups;  // nobody's supplementary groups
        gid_t gid_after;
        mode_t mode_after;
    } const cases[] = {
        {"a member of the file's group: it keeps the group", {kAdm}, kAdm, 0640},
        {"not a member: its own group, which gets none of adm's rights", {}, kNogroup, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        open_to_all(dir);
        testing::seed_target(dir);
        write_file(dir.file("graph.png"), "an earlier image");
        for (const char* name : {"target.log", "target.old", "graph.png"}) {
            // All three files become nobody's, so the run replaces its own files and just the
            // group is in question.
            ASSERT_EQ(::chown(dir.file(name).c_str(), kNobody, kAdm), 0);
            ASSERT_EQ(::chmod(dir.file(name).c_str(), 0640), 0);
        }
        ChildSetup setup;
        setup.as_user = kNobody;
        // Empty in the second row, which leaves the run with nogroup alone.
        setup.groups = c.groups;
        std::vector<std::string> words = testing::update_words(dir, kSample);
        const std::vector<std::string> graph = graph_words(dir);
        words.insert(words.end(), graph.begin() + 3, graph.end());
        const Result r = testing::run_child(words, setup, scratch);
        if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* name : {"target.log", "graph.png"}) {
            const Attributes a = attributes_of(dir.file(name));
            EXPECT_EQ(a.uid, kNobody) << name;
            EXPECT_EQ(a.gid, c.gid_after) << name;
            EXPECT_EQ(a.mode, c.mode_after) << name;
        }
        EXPECT_TRUE(is_png(dir.file("graph.png")));
    }
}

// A run that cannot write the directory rewrites the image where it is. Through a hard link that
// would overwrite the other name too, here notes.txt, so a file with a second name has to be
// refused.
TEST(HostileDirectory, AnImageRewrittenInPlaceHasNoOtherLinks) {
    TempDir dir, scratch;
    testing::seed_target(dir);
    write_file(dir.file("notes.txt"), kVictimText);
    ASSERT_EQ(::link(dir.file("notes.txt").c_str(), dir.file("graph.png").c_str()), 0);
    ChildSetup setup;
    if (running_as_root()) {
        // The directory stays root's; the notes are nobody's own.
        EXPECT_EQ(::chown(dir.file("notes.txt").c_str(), kNobody, kNogroup), 0);
        ::chmod(dir.path.c_str(), 0755);
        setup.as_user = kNobody;
    } else {
        ::chmod(dir.path.c_str(), 0555);
    }
    // The modes set above make the directory unwritable for the run. They are restored directly
    // after it, before any check can end the test, so that the directory can be cleaned up.
    const Result r = testing::run_child(graph_words(dir), setup, scratch);
    ::chmod(dir.path.c_str(), 0755);
    if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, open_failure("graph.png", "has other links"));
    EXPECT_EQ(read_file(dir.file("notes.txt")), kVictimText);
}

// ---------------------------------------------------------------------------
// The lock: refused at once when another account could use it, skipped only
// where the run could not write the target's files anyway.

TEST(HostileDirectory, ALockAnotherAccountCouldUseIsRefusedAtOnce) {
    // Each row puts something unusable at the lock. Where the lock can be held it is held during
    // the run, so a run that decided to wait instead of refusing would be found out by its time.
    struct Case {
        const char* why;
        // Prepares the directory; adjusts the run. False: skip.
        std::function<bool(const TempDir&, ChildSetup&)> arrange;
        int status;
        std::string err;
    } const cases[] = {
        {"a FIFO at the lock",
         [](const TempDir& d, ChildSetup&) {
             return ::mkfifo(d.file("target.lock").c_str(), 0600) == 0;
         },
         1, "Korvel ERROR: korvel can't lock target.lock: not a regular file\n"},
        {"a hard link at the lock to another file",
         [](const TempDir& d, ChildSetup&) {
             write_file(d.file("victim"), kVictimText);
             ::chmod(d.file("victim").c_str(), 0644);
             // The lock and the victim are one file. Setting the lock's mode to 0600 would change
             // the victim's 0644, which is checked at the end.
             return ::link(d.file("victim").c_str(), d.file("target.lock").c_str()) == 0;
         },
         1, "Korvel ERROR: korvel can't lock target.lock: has other links\n"},
        {"another account's lock, held for ever",
         [](const TempDir& d, ChildSetup&) {
             if (!running_as_root()) return false;
             ::chmod(d.path.c_str(), 0777);
             // umask 077 makes nobody's lock 0600, the same mode as a proper lock. Its owner is
             // then all that distinguishes it.
             return as_nobody({"sh", "-c", "umask 077; : > " + d.file("target.lock")}) == 0;
         },
         1, "Korvel ERROR: korvel can't lock target.lock: owned by another account\n"},
        {"root's private lock, a run of another account that may write the directory",
         [](const TempDir& d, ChildSetup& setup) {
             if (!running_as_root()) return false;
             write_file(d.file("target.lock"), "");
             ::chmod(d.file("target.lock").c_str(), 0600);
             ::chmod(d.path.c_str(), 0777);
             // Giving the log and the backup to nobody makes the lock the one obstacle left, so
             // the refusal cannot come from an unreadable log.
             for (const char* name : {"target.log", "target.old"}) {
                 EXPECT_EQ(::chown(d.file(name).c_str(), kNobody, kNogroup), 0);
             }
             setup.as_user = kNobody;
             return true;
         },
         1, "Korvel ERROR: korvel can't lock target.lock: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        ChildSetup setup;
        // False passes over one row; the rows that need no second account still run.
        if (!c.arrange(dir, setup)) continue;
        const std::string log_before = read_file(dir.file("target.log"));
        std::optional<HeldLock> held;
        // A FIFO cannot be held, and a lock owned by root is not in another account's hands. When
        // the suite runs without root the hard link row does have its lock held.
        if (!is_regular(dir.file("target.lock")) || attributes_of(dir.file("target.lock")).uid == 0) {
            // Nothing to hold on a FIFO; root's own lock is not held.
        } else {
            held.emplace(dir);  // as the other account would, for ever
        }
        // The run may wait 60 seconds but is stopped after 30. A run that waits is therefore
        // killed with status -1 and cannot reach its own time limit, whose status 1 would look
        // like the refusal.
        setup.env = {"KORVEL_LOCK_TIMEOUT=60"};
        const Result r = run_bounded(testing::update_words(dir, kSample), setup, scratch,
                                     std::chrono::seconds(30));
        if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
        EXPECT_EQ(r.status, c.status) << "status -1: the run waited for a lock it must refuse";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir.file("target.log")), log_before);
        if (file_exists(dir.file("victim"))) {
            // Only the hard link row has this file. Mode and text both have to be as they were.
            EXPECT_EQ(attributes_of(dir.file("victim")).mode, 0644u);
            EXPECT_EQ(read_file(dir.file("victim")), kVictimText);
        }
    }
}

// Nobody can neither make a lock in this directory nor write the target's files, so a graph may be
// drawn without one. The image goes to another directory that is open to everyone, by its absolute
// path.
TEST(HostileDirectory, ARunThatCannotWriteTheDirectoryGoesOnUnlocked) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    TempDir dir, images, scratch;
    testing::seed_target(dir);
    ::chmod(dir.path.c_str(), 0755);  // root's, not writable by nobody
    open_to_all(images);
    ChildSetup setup;
    setup.as_user = kNobody;
    std::vector<std::string> words = graph_words(dir, images.file("g.png"));
    const Result r = testing::run_child(words, setup, scratch);
    if (r.status == testing::kChildSetupFailed) GTEST_SKIP() << "cannot run as nobody";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_png(images.file("g.png")));
    // Had the run been able to make a lock here, the test would not have covered the unlocked way.
    EXPECT_FALSE(file_exists(dir.file("target.lock")));
}


// ---------------------------------------------------------------------------
// A file another account planted at one of the run's names, in a directory
// that account may add names to: never read, never renamed over, and its
// owner and mode never given to a new file. The run refuses it as it
// refuses a file it cannot open.

// Where nobody may add names: sticky and open to all, open to all, or
// writable by nobody's own group.
struct SharedDirectory {
    const char* why;
    // Applied by chmod, so the umask does not change it. The leading 1 in 01777 is the sticky bit,
    // which lets people add names but not remove those of others.
    mode_t mode;
    gid_t group;
};

// Three ways in which nobody can add a name: as one of the others, with and without the sticky
// bit, and through the group. The tests use the first entry when they want a sticky directory.
const SharedDirectory kSharedDirectories[] = {
    {"a sticky directory open to all", 01777, 0},
    {"a directory open to all", 0777, 0},
    {"a directory writable by the planter's group", 0775, kNogroup},
};

void share(const TempDir& dir, const SharedDirectory& shared) {
    // The directory stays root's in each case, so nobody's rights come from the mode and the group
    // alone.
    ASSERT_EQ(::chown(dir.path.c_str(), 0, shared.group), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), shared.mode), 0);
}

// An empty file of nobody's, mode 0666, at `path`.
int plant_empty_file(const std::string& path) {
    // The path is handed over as $1 and not put into the command text, so the shell does not
    // interpret it; the second "sh" fills $0. umask 0 leaves the full 0666, and the result is
    // as_nobody's, -1 when nothing could be started.
    return as_nobody({"sh", "-c", "umask 0; : > \"$1\"", "sh", path});
}

// Type, owner, mode and emptiness together show that a file was neither replaced, given away,
// tightened nor written.
bool is_planted_file(const std::string& path) {
    const Attributes a = attributes_of(path);
    return is_regular(path) && a.uid == kNobody && a.mode == 0666 && read_file(path).empty();
}

// Eight uses of a planted file in three kinds of directory make 24 runs. Where the file stands in
// for input or output that was asked for, the run fails; where it only blocks the backup or
// billing, an update carries on with a warning.
TEST(HostileDirectory, AFileAnotherAccountPlantedIsNeverUsed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the planting account as nobody";
    const std::string t = std::to_string(kSample);
    const std::string graph_fail = open_failure("graph.png", kOwnedByAnother);
    struct Case {
        const char* why;
        const char* planted;      // where nobody puts its file
        // The run looks at its backup only without a log, and nobody can plant at the log's name
        // only when that is free. Both rows need the real log removed.
        bool without_log;         // the log is taken away first
        std::vector<std::string> words;  // after the directory and base name
        int status;
        std::string err;
    } const cases[] = {
        {"at the log: not read, the update refused", "target.log", true,
         {t, "u", "1", "2", "12500000"}, 1,
         "Korvel ERROR: korvel can't read target.log: owned by another account\n"},
        {"at the backup, no log: not read either", "target.old", true,
         {t, "u", "1", "2", "12500000"}, 1,
         kPrimaryWarning + "Korvel ERROR: korvel can't read target.old: owned by another account\n"},
        {"at the backup beside the log: not kept, the update goes on", "target.old", false,
         {t, "u", "1", "2", "12500000"}, 0,
         "Korvel WARNING: korvel Can't remove target.old updating log file\n"
         "Korvel WARNING: korvel Can't rename target.log to target.old updating log file\n"},
        {"at an image", "graph.png", false,
         {std::to_string(testing::kSeedTime), "p", "graph.png", "1250000", "1250000", "400", "100",
          "1", "1", "0", "300", "1", "4", "1"},
         1, graph_fail},
        {"at an export", "t.csv", false, {t, "e", "csv", "t.csv"}, 1,
         open_failure("t.csv", kOwnedByAnother)},
        {"at a billing export", "target.bill.csv", false, {t, "B", "e", "billing", "target.bill.csv"},
         1, open_failure("target.bill.csv", kOwnedByAnother)},
        {"at the billing store: an update goes on without it", "target.bill", false,
         {t, "u", "1", "2", "12500000"}, 0,
         "Korvel WARNING: korvel can't read target.bill: owned by another account; billing not "
         "updated\n"},
        {"at the billing store: B refuses it", "target.bill", false, {t, "B"}, 1,
         "Korvel ERROR: korvel can't read target.bill: owned by another account\n"},
    };
    for (const SharedDirectory& shared : kSharedDirectories) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shared.why) + ", " + c.why);
            TempDir dir, scratch;
            testing::seed_target(dir);
            // One update first, so that log and backup differ.
            ASSERT_EQ(testing::run_korvel(testing::update_words(dir, kSample - 300)).status, 0);
            share(dir, shared);
            if (c.without_log) ::unlink(dir.file("target.log").c_str());
            // The real backup gives way to the planted file in the rows about the backup, and
            // otherwise stays for the comparison.
            if (std::string(c.planted) == "target.old") ::unlink(dir.file("target.old").c_str());
            const int planted = plant_empty_file(dir.file(c.planted));
            if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
            ASSERT_EQ(planted, 0);
            // contents gives an optional, so a missing file and an empty one stay different. That
            // matters here, where the planted files are empty and some rows have no log.
            const std::optional<std::string> log_before = testing::contents(dir.file("target.log"));
            const std::optional<std::string> old_before = testing::contents(dir.file("target.old"));

            std::vector<std::string> words{dir.path, "target"};
            words.insert(words.end(), c.words.begin(), c.words.end());
            const Result r = testing::run_child(words, {}, scratch);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            EXPECT_TRUE(is_planted_file(dir.file(c.planted))) << "the planted file was changed";
            EXPECT_FALSE(file_exists(dir.file("target.tmp")));
            EXPECT_FALSE(file_exists(dir.file("target.bill.tmp")));
            // True for the two updates that go on with a warning. For the others, log and backup
            // must be as they were before, a missing one included.
            const bool updated = c.status == 0 && c.words[1] == "u";
            if (!updated) {
                EXPECT_EQ(testing::contents(dir.file("target.log")), log_before);
                EXPECT_EQ(testing::contents(dir.file("target.old")), old_before);
                continue;
            }
            EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, kSample);
            // The new log belongs to root, the run's account. Had the planted file's owner been
            // copied to it, it would be nobody's.
            EXPECT_EQ(attributes_of(dir.file("target.log")).uid, 0u);
        }
    }
}

// The reproduction: three updates of root's under umask 077 over an empty
// log nobody planted left the log and its backup nobody's, mode 0666.
TEST(HostileDirectory, APlantedLogNeverHandsRootsHistoryToItsOwner) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the planting account as nobody";
    TempDir dir, scratch;
    share(dir, kSharedDirectories[0]);
    const int planted = plant_empty_file(dir.file("u.log"));
    if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
    ASSERT_EQ(planted, 0);
    // Under this mask root's new files would be private. The mode 0666 of a planted log would
    // therefore stand out if it were carried over to a new one.
    const mode_t old_mask = ::umask(077);
    std::vector<Result> runs;
    // Three updates in a row, each of which must be refused. Results are only collected here, so
    // the umask is back to normal before a failing check can end the test.
    for (int k = 0; k < 3; ++k) {
        std::vector<std::string> words = testing::update_words(dir, kSample + 300 * k);
        words[1] = "u";
        runs.push_back(testing::run_child(words, {}, scratch));
    }
    ::umask(old_mask);
    for (const Result& r : runs) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Korvel ERROR: korvel can't read u.log: owned by another account\n");
    }
    // The planted file must still be empty, and there may be no backup or temporary beside it to
    // hold any of the samples.
    EXPECT_TRUE(is_planted_file(dir.file("u.log")));
    EXPECT_FALSE(file_exists(dir.file("u.old")));
    EXPECT_FALSE(file_exists(dir.file("u.tmp")));
}

// Another account's files in a directory it may not change were put there
// by root or the directory's owner: used as ever, their owner kept.
TEST(HostileDirectory, AnotherAccountsFilesInADirectoryItMayNotChangeAreUsed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to give files to nobody";
    constexpr gid_t kAdm = 4;  // a group nobody is not in
    // Each entry closes one way in: no write right at all, a write right for a group nobody is not
    // in, and a write right without search. In the last, 0776 gives the others rw but no x, and
    // adding a name to a directory needs both w and x.
    const SharedDirectory kept[] = {
        {"root's directory, 0755", 0755, 0},
        {"writable by a group nobody is not in", 0775, kAdm},
        {"open to all but searchable by none of the others", 0776, 0},
    };
    for (const SharedDirectory& shared : kept) {
        SCOPED_TRACE(shared.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        write_file(dir.file("graph.png"), "an earlier image");
        for (const char* name : {"target.log", "target.old", "graph.png"}) {
            ASSERT_EQ(::chown(dir.file(name).c_str(), kNobody, kNogroup), 0);
            ASSERT_EQ(::chmod(dir.file(name).c_str(), 0640), 0);
        }
        share(dir, shared);
        std::vector<std::string> words = testing::update_words(dir, kSample);
        const std::vector<std::string> graph = graph_words(dir);
        words.insert(words.end(), graph.begin() + 3, graph.end());
        const Result r = testing::run_child(words, {}, scratch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The backup is included: it is the former log under a new name, and it too has to stay
        // nobody's with mode 0640.
        for (const char* name : {"target.log", "target.old", "graph.png"}) {
            EXPECT_EQ(attributes_of(dir.file(name)).uid, kNobody) << name;
            EXPECT_EQ(attributes_of(dir.file(name)).mode, 0640u) << name;
        }
        EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, kSample);
        EXPECT_TRUE(is_png(dir.file("graph.png")));
    }
}

// Runs the collector script over two made-up interfaces in a sticky directory. One has a planted
// log and the other a planted day image, so both refusals are seen in a single pass, along with
// the work that goes on beside them.
TEST(HostileDirectory, TheCollectorNeverUsesWhatIsPlantedInASharedDirectory) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the planting account as nobody";
    TempDir work, scratch;
    const std::string dir = work.file("korvel"), sysfs = work.file("sys");
    ASSERT_EQ(::mkdir(dir.c_str(), 01777), 0);
    // mkdir's mode is reduced by the umask, so chmod sets 01777 exactly. The parent is made
    // searchable as well; otherwise nobody could not reach the directory to plant anything.
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(work.path.c_str(), 0755), 0);
    for (const char* iface : {"eth0", "eth1"}) {
        // Imitates the layout of the kernel's network statistics with one counter file for each
        // direction, so the test does not depend on the machine's interfaces.
        const std::string stats = sysfs + "/" + iface + "/statistics";
        ASSERT_EQ(std::system(("mkdir -p " + stats).c_str()), 0);
        write_file(stats + "/rx_bytes", "1000\n");
        write_file(stats + "/tx_bytes", "2000\n");
    }
    for (const char* name : {"eth0.log", "eth1-day.png"}) {
        const int planted = plant_empty_file(dir + "/" + name);
        if (planted == -1) GTEST_SKIP() << "setpriv cannot be run";
        ASSERT_EQ(planted, 0);
    }
    const std::string out = scratch.file("out"), err = scratch.file("err");
    // Everything the script depends on is passed in: directories, time, a defaults file that does
    // not exist, and a PATH that finds the built program first. The two macros are string
    // literals, joined to their neighbours by the compiler.
    const std::string command = "KORVEL_DIR=" + dir + " KORVEL_SYSFS=" + sysfs +
                                " KORVEL_TIME=" + std::to_string(kSample) +
                                " KORVEL_DEFAULTS=/nonexistent PATH=" KORVEL_BINARY_DIR ":$PATH " +
                                KORVEL_COLLECT_SCRIPT " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    // The script reports 1 for the pass as a whole, although it went on past the refused files.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string messages = read_file(err);
    // The messages are searched for and not compared whole, because the script's other runs may
    // print to the same stream.
    EXPECT_NE(messages.find("Korvel ERROR: korvel can't read eth0.log: owned by another account\n"),
              std::string::npos) << messages;
    EXPECT_NE(messages.find("korvel: owned by another account\nKorvel Error: Can't open "
                            "eth1-day.png for write\n"),
              std::string::npos) << messages;
    EXPECT_TRUE(is_planted_file(dir + "/eth0.log"));
    EXPECT_TRUE(is_planted_file(dir + "/eth1-day.png"));
    EXPECT_FALSE(file_exists(dir + "/eth0.old"));
    // The other files of eth1 are the collector's, root's own.
    EXPECT_EQ(attributes_of(dir + "/eth1.log").uid, 0u);
    // The week image stands next to the refused day image, so one refusal must not stop the
    // interface's remaining graphs.
    EXPECT_TRUE(is_png(dir + "/eth1-week.png"));
}


// ---------------------------------------------------------------------------
// The update's rotation never frees the log's name or the backup's: another
// account watching a sticky directory finds no instant to take either. The
// run is slowed by strace, a pause after every call that removes, renames or
// links, while nobody tries to make a directory at both names the whole time.

const std::string kRenameFailed =
    "Korvel WARNING: korvel Can't rename target.tmp to target.log updating log file\n";
// Follows kRenameFailed when the new log could not take its name: the first line says which step
// failed, this one that the update as a whole did not count.
const std::string kNothingRecorded =
    "Korvel ERROR: Can't put the new log of target in place; nothing was recorded\n";

// Each way runs two updates while nobody keeps trying to take both names. A mkdir succeeds only at
// a free name, so a directory at either one would show that the name was free for a moment.
TEST(HostileDirectory, TheLogAndItsBackupAreNeverWithoutTheirNames) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    const struct {
        const char* why;
        // delay_exit is in microseconds, so each call is followed by a pause of 0.2 seconds. The
        // second way also makes renameat2 fail with EINVAL, as on a file system that cannot
        // exchange names, and the run has to manage with links.
        std::vector<std::string> options;
    } ways[] = {
        {"exchanged", {"-e", "inject=renameat,renameat2,linkat,unlinkat:delay_exit=200000"}},
        {"linked, where the file system has no exchange",
         {"-e", "inject=renameat,linkat,unlinkat:delay_exit=200000", "-e",
          "inject=renameat2:error=EINVAL:delay_exit=200000"}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        ASSERT_EQ(testing::run_korvel(testing::update_words(dir, kSample - 300)).status, 0);
        share(dir, kSharedDirectories[0]);
        // The loop never ends by itself and has to be killed on every path out of the round. mkdir
        // tries both names on each pass and goes on to the second when the first is taken.
        const pid_t attacker = spawn_as_nobody(
            {"sh", "-c", "cd \"$1\" && while :; do mkdir target.log target.old 2>/dev/null; done",
             "sh", dir.path});
        ASSERT_GT(attacker, 0);
        for (int k = 0; k < 2 && !HasFailure(); ++k) {
            const int64_t t = kSample + 300 * k;
            // The log as it is before this update has to be the backup after it, byte for byte.
            const std::string previous = read_file(dir.file("target.log"));
            const auto traced = testing::run_traced(testing::update_words(dir, t),
                                                    "renameat,renameat2,linkat,unlinkat",
                                                    way.options, scratch);
            if (!traced) {
                ::kill(attacker, SIGKILL);
                // Killing and collecting the loop before the skip keeps it from running on after
                // the test, in a directory that is about to be removed.
                testing::wait_child(attacker);
                GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
            }
            EXPECT_EQ(traced->result.status, 0);
            EXPECT_EQ(traced->result.err, "");
            EXPECT_TRUE(is_regular(dir.file("target.log")));
            EXPECT_TRUE(is_regular(dir.file("target.old")));
            EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, t);
            EXPECT_EQ(read_file(dir.file("target.old")), previous);
        }
        ::kill(attacker, SIGKILL);
        // Waiting for the killed process makes sure that it is gone before the directory is looked
        // at for the last time.
        testing::wait_child(attacker);
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
}

// A new log that did not take the log's name is a failed update, never an
// update that left its sample in the temporary file alone.
TEST(HostileDirectory, ANewLogThatDidNotTakeTheLogsNameRecordsNothing) {
    struct Case {
        const char* why;
        bool batch;
        int status;
        std::string out, err;
    } const cases[] = {
        {"a single run", false, 1, "", kRenameFailed + kNothingRecorded},
        {"a line of a batch", true, 0, "ERROR 1\n",
         "line 1: " + kRenameFailed + "line 1: " + kNothingRecorded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        ASSERT_EQ(testing::run_korvel(testing::update_words(dir, kSample - 300)).status, 0);
        const std::string log_before = read_file(dir.file("target.log"));
        const std::string old_before = read_file(dir.file("target.old"));
        std::vector<std::string> words = testing::update_words(dir, kSample);
        if (c.batch) {
            std::string line;
            // Joins the words with single spaces, which works because none of them contains one.
            // The batch file is kept in `scratch`, away from the target.
            for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
            write_file(scratch.file("input"), line + "\n");
            words = {"--batch", scratch.file("input")};
        }
        // The exchange fails as a disk that lost the write would.
        const auto traced =
            testing::run_traced(words, "renameat2", {"-e", "inject=renameat2:error=EIO"}, scratch);
        if (!traced) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
        EXPECT_EQ(traced->result.status, c.status);
        EXPECT_EQ(traced->result.out, c.out);
        EXPECT_EQ(traced->result.err, c.err);
        // Log and backup both keep their content and the temporary is removed, so the next update
        // starts from the same state as this one.
        EXPECT_EQ(read_file(dir.file("target.log")), log_before);
        EXPECT_EQ(read_file(dir.file("target.old")), old_before);
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
}

// The reproduction: with the log gone and the backup left, nobody makes a
// directory at the log's name while the run writes its new log. That run
// once ended with status 0, its sample in the temporary file alone.
TEST(HostileDirectory, ADirectoryMadeAtTheLogsNameFailsTheUpdate) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    TempDir dir, scratch;
    testing::seed_target(dir);
    ::unlink(dir.file("target.log").c_str());
    share(dir, kSharedDirectories[0]);
    const std::string old_before = read_file(dir.file("target.old"));
    // The command waits for target.tmp to appear, which tells it that the run is writing its new
    // log, and only then makes the directory. Earlier, the run would have met the directory while
    // reading.
    const pid_t attacker = spawn_as_nobody(
        {"sh", "-c", "cd \"$1\" && until [ -e target.tmp ]; do :; done; mkdir target.log", "sh",
         dir.path});
    ASSERT_GT(attacker, 0);
    // A pause after the new log's flush, the last step before its rename.
    const auto traced = testing::run_traced(testing::update_words(dir, kSample), "fsync",
                                            {"-e", "inject=fsync:delay_exit=300000"}, scratch);
    // Collected before the skip below, so the waiting command does not outlive the test when no
    // run could be traced and target.tmp never appeared.
    const int attacked = testing::wait_at_most(attacker, std::chrono::seconds(10));
    if (!traced) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    // Status 0 means that mkdir succeeded at the right moment. Otherwise the run was never
    // disturbed and the checks after this would mean nothing.
    ASSERT_EQ(attacked, 0) << "nobody made no directory at the log's name";
    EXPECT_EQ(traced->result.status, 1);
    EXPECT_EQ(traced->result.err, kPrimaryWarning + kRenameFailed + kNothingRecorded);
    EXPECT_EQ(read_file(dir.file("target.old")), old_before);
    EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    // The directory belongs to nobody and must be left there, neither removed nor replaced.
    EXPECT_EQ(type_of(dir.file("target.log")), static_cast<mode_t>(S_IFDIR));
}

// What stands at the backup's name and is not the run's regular file is
// left there; the update goes on with the warnings a backup that cannot be
// replaced has always given.
TEST(HostileDirectory, ABackupThatCannotBeKeptIsLeftAndTheUpdateGoesOn) {
    struct Case {
        const char* why;
        // A plain function pointer is enough, as the lambdas capture nothing.
        int (*make)(const char* path);
        mode_t type;
    } const cases[] = {
        {"a FIFO", [](const char* path) { return ::mkfifo(path, 0644); }, S_IFIFO},
        {"a directory", [](const char* path) { return ::mkdir(path, 0755); }, S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        testing::seed_target(dir);
        ::unlink(dir.file("target.old").c_str());
        ASSERT_EQ(c.make(dir.file("target.old").c_str()), 0);
        const Result r = testing::run_child(testing::update_words(dir, kSample), {}, scratch);
        EXPECT_EQ(r.status, 0);
        // Both warnings are expected: the object could not be removed, and so the old log could
        // not take the backup's name. The new log is put in place all the same.
        EXPECT_EQ(r.err, "Korvel WARNING: korvel Can't remove target.old updating log file\n"
                         "Korvel WARNING: korvel Can't rename target.log to target.old updating "
                         "log file\n");
        EXPECT_EQ(type_of(dir.file("target.old")), c.type);
        EXPECT_EQ(testing::shape_of(read_file(dir.file("target.log"))).line1_time, kSample);
        EXPECT_FALSE(file_exists(dir.file("target.tmp")));
    }
}

}  // namespace
}  // namespace korvel
