// The power cut's own rules, on real files in a scratch directory: what a
// cut keeps of contents and names after each kind of call, with and
// without the flushes that make them last; failures of chosen calls; the
// disk stopped after the Nth change; and a cut at every step of a durable
// replace, which leaves the old file or the new one whole, while a replace
// that skips the file's flush is caught leaving an empty one.
#include "power_cut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/sys.h"
#include "korvel_run.h"

namespace korvel::testing {
namespace {

namespace sys = base::sys;

// Every name a row looks at, and its contents; nullopt: no such name.
using Files = std::map<std::string, std::optional<std::string>>;

// A scratch directory with a subdirectory, the files a row starts with
// written and counted as flushed, and the calls a row makes, all through
// the table on names in it.
struct Disk {
    // Runs before the test builds its PowerCut, which is why these files stand as already flushed
    // when the row's calls begin. Entries whose value is nullopt are skipped.
    explicit Disk(const Files& files) {
        EXPECT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
        // sub/ has to exist by now, since a row's files may lie in it, as "sub/s" does.
        for (const auto& [name, contents] : files) {
            if (contents) write_file(dir.file(name), *contents);
        }
        // Opened for reading rather than O_PATH, because fsync on an O_PATH descriptor fails with
        // EBADF and the rows flush directories through these two.
        root = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sub = ::open(dir.file("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Disk() {
        ::close(root);
        ::close(sub);
    }

    // A new file with `contents`, closed unflushed; `flush` flushes it first.
    void create(const std::string& name, const std::string& contents, bool flush = false) const {
        // O_EXCL makes a name that is still taken an error, so a row that makes a file anew at an
        // old name must unlink that name first.
        const int fd = sys::openat(root, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
        write_to(fd, contents);
        // This flush covers the contents alone. The name lasts once flush_directory has run after
        // it.
        if (flush) {
            EXPECT_EQ(sys::fsync(fd), 0) << name;
        }
        sys::close(fd);
    }
    // The same made unnamed (O_TMPFILE) and linked in through /proc, as
    // images are.
    void link_unnamed(const std::string& name, const std::string& contents,
                      bool flush = false) const {
        // O_EXCL is left out on purpose here: with O_TMPFILE it would forbid the linkat below.
        const int fd = sys::openat(root, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // A failed ASSERT returns from this helper alone; the row that called it carries on.
        ASSERT_GE(fd, 0) << std::strerror(errno);
        write_to(fd, contents);
        if (flush) {
            EXPECT_EQ(sys::fsync(fd), 0) << name;
        }
        // The /proc entry is a symbolic link to the open file, so linkat needs AT_SYMLINK_FOLLOW
        // to link the file and not the link. It must happen before the close, as an unnamed file
        // is gone once its last descriptor is closed.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        EXPECT_EQ(sys::linkat(AT_FDCWD, proc.c_str(), root, name.c_str(), AT_SYMLINK_FOLLOW), 0);
        sys::close(fd);
    }
    // The flags must not hold O_CREAT, since no mode is passed on. The caller closes the
    // descriptor.
    int opened(const std::string& name, int flags) const {
        const int fd = sys::openat(root, name.c_str(), flags | O_CLOEXEC);
        EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
        return fd;
    }
    // One call to sys::write and no loop, so a helper's write counts as a single change; a short
    // write fails the expectation.
    static void write_to(int fd, const std::string& contents) {
        EXPECT_EQ(sys::write(fd, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
    }
    void rename(const std::string& from, const std::string& to) const {
        EXPECT_EQ(sys::renameat(root, from.c_str(), root, to.c_str()), 0) << from << " -> " << to;
    }
    // Makes the names directly in the scratch directory last. Names in sub/ need an fsync of
    // `sub`, and file contents need their own.
    void flush_directory() const { EXPECT_EQ(sys::fsync(root), 0); }

    // Looks up the keys of `names` and ignores their values, so a row's `after` serves both as the
    // question and as the expected answer. Names a row leaves out go unchecked. An empty file
    // comes back as "" and a missing one as nullopt.
    Files now(const Files& names) const {
        Files found;
        for (const auto& [name, contents] : names) {
            found[name] = file_exists(dir.file(name)) ? std::optional(read_file(dir.file(name)))
                                                       : std::nullopt;
        }
        return found;
    }

    // Declared first, so it is there when the constructor's body makes paths from it and is
    // destroyed after the destructor has closed both descriptors.
    TempDir dir;
    int root = -1;
    int sub = -1;
};

// One line of text for a whole set, so a mismatch prints all the names at once. The map keeps
// names sorted, so equal sets give equal text: {"t.log": "new", "t.tmp": nullopt} becomes `t.log =
// "new"; t.tmp absent; `.
std::string shown(const Files& files) {
    std::string text;
    for (const auto& [name, contents] : files) {
        text += name + (contents ? " = \"" + *contents + "\"" : " absent") + "; ";
    }
    return text;
}

TEST(PowerCut, KeepsWhatWasFlushedAndNothingElse) {
    const Files kStart = {{"t.log", "old"}, {"a", "A"}, {"b", "B"}, {"sub/s", "S"}};
    struct Case {
        const char* why;
        std::function<void(const Disk&)> calls;
        Files after;  // what the cut leaves at the names the row names
    };
    const Case cases[] = {
        {"a new file, nothing flushed: gone",
         [](const Disk& d) { d.create("new", "data"); }, {{"new", std::nullopt}}},
        {"a new file flushed, its directory not: its name goes with it",
         [](const Disk& d) { d.create("new", "data", true); }, {{"new", std::nullopt}}},
        {"its directory flushed, the file not: the name stays, empty",
         [](const Disk& d) {
             d.create("new", "data");
             d.flush_directory();
         },
         {{"new", ""}}},
        {"both flushed: it stays whole",
         [](const Disk& d) {
             d.create("new", "data", true);
             d.flush_directory();
         },
         {{"new", "data"}}},
        {"a flushed file truncated and written again, unflushed: its old contents",
         [](const Disk& d) {
             // The truncation is as unflushed as the write after it, so the cut goes back past
             // both to the starting contents.
             const int fd = d.opened("t.log", O_WRONLY | O_TRUNC);
             Disk::write_to(fd, "changed");
             sys::close(fd);
         },
         {{"t.log", "old"}}},
        {"written, fdatasync'd, written again: the contents at the flush",
         [](const Disk& d) {
             // O_APPEND puts the first write after "old", giving "old+flushed" at the fdatasync;
             // "+lost" comes later and goes with the cut.
             const int fd = d.opened("t.log", O_WRONLY | O_APPEND);
             Disk::write_to(fd, "+flushed");
             EXPECT_EQ(sys::fdatasync(fd), 0);
             Disk::write_to(fd, "+lost");
             sys::close(fd);
         },
         {{"t.log", "old+flushed"}}},
        {"pwrite and ftruncate, unflushed: undone",
         [](const Disk& d) {
             // The file goes from "old" to "Nld" and then to "Nl" before the cut brings "old"
             // back.
             const int fd = d.opened("t.log", O_WRONLY);
             EXPECT_EQ(sys::pwrite(fd, "N", 1, 0), 1);
             EXPECT_EQ(sys::ftruncate(fd, 2), 0);
             sys::close(fd);
         },
         {{"t.log", "old"}}},
        {"a rename over a file, the directory unflushed: undone, both back",
         [](const Disk& d) {
             // The first directory flush makes the name t.tmp last. Without it the cut would undo
             // the creation too, and t.tmp would be absent instead of back.
             d.create("t.tmp", "new", true);
             d.flush_directory();
             d.rename("t.tmp", "t.log");
         },
         {{"t.log", "old"}, {"t.tmp", "new"}}},
        {"the same rename, the directory flushed: it stays",
         [](const Disk& d) {
             // A single flush at the end is enough here: it keeps the creation and the rename
             // together, as both changed the same directory.
             d.create("t.tmp", "new", true);
             d.rename("t.tmp", "t.log");
             d.flush_directory();
         },
         {{"t.log", "new"}, {"t.tmp", std::nullopt}}},
        {"two renames in a row, unflushed: undone in reverse, each name its own again",
         [](const Disk& d) {
             // Order matters in the undoing. Taking back the first rename first would put "old"
             // over the "A" now at t.log, and the second would then carry "old" to the name a.
             d.rename("t.log", "t.old");
             d.rename("a", "t.log");
         },
         {{"t.log", "old"}, {"t.old", std::nullopt}, {"a", "A"}}},
        {"an unlink, unflushed: the file is back",
         [](const Disk& d) { EXPECT_EQ(sys::unlinkat(d.root, "t.log", 0), 0); },
         {{"t.log", "old"}}},
        {"an unlink, flushed: gone",
         [](const Disk& d) {
             EXPECT_EQ(sys::unlinkat(d.root, "t.log", 0), 0);
             d.flush_directory();
         },
         {{"t.log", std::nullopt}}},
        {"RENAME_EXCHANGE, unflushed: each name holds its own again",
         [](const Disk& d) {
             EXPECT_EQ(sys::renameat2(d.root, "a", d.root, "b", RENAME_EXCHANGE), 0);
         },
         {{"a", "A"}, {"b", "B"}}},
        {"RENAME_EXCHANGE, flushed: swapped",
         [](const Disk& d) {
             EXPECT_EQ(sys::renameat2(d.root, "a", d.root, "b", RENAME_EXCHANGE), 0);
             d.flush_directory();
         },
         {{"a", "B"}, {"b", "A"}}},
        {"a link, unflushed: gone",
         [](const Disk& d) { EXPECT_EQ(sys::linkat(d.root, "t.log", d.root, "t.bak", 0), 0); },
         {{"t.log", "old"}, {"t.bak", std::nullopt}}},
        {"a link, flushed, then its file unlinked unflushed: both names, one file",
         [](const Disk& d) {
             // The link is flushed and the unlink is not, so the cut keeps the first and takes
             // back the second.
             EXPECT_EQ(sys::linkat(d.root, "t.log", d.root, "t.bak", 0), 0);
             d.flush_directory();
             EXPECT_EQ(sys::unlinkat(d.root, "t.log", 0), 0);
         },
         {{"t.log", "old"}, {"t.bak", "old"}}},
        {"an unnamed file linked in and flushed: it stays whole",
         [](const Disk& d) {
             d.link_unnamed("new", "unnamed", true);
             d.flush_directory();
         },
         {{"new", "unnamed"}}},
        {"an unnamed file linked in, the file unflushed: the name, empty",
         [](const Disk& d) {
             d.link_unnamed("new", "unnamed");
             d.flush_directory();
         },
         {{"new", ""}}},
        {"a file unlinked and another made at its name (perhaps on its inode): the old one",
         [](const Disk& d) {
             // The new file may be given the inode number just freed, so contents remembered by
             // number alone could be mixed up. Its own flush does not save it, because the
             // directory is never flushed.
             EXPECT_EQ(sys::unlinkat(d.root, "t.log", 0), 0);
             d.create("t.log", "other", true);
         },
         {{"t.log", "old"}}},
        {"each directory keeps its own names: the subdirectory's flush keeps only its own",
         [](const Disk& d) {
             // Flushed contents, but the top directory is not flushed in this row, so the name
             // goes.
             d.create("top", "T", true);
             const int fd = sys::openat(d.sub, "new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             Disk::write_to(fd, "N");
             EXPECT_EQ(sys::fsync(fd), 0);
             sys::close(fd);
             // A rename between directories changes both of them. The flush of sub/ below keeps
             // the loss of "s" there, while the arrival of "moved" in the top directory is lost,
             // so the file ends up at neither name.
             EXPECT_EQ(sys::renameat(d.sub, "s", d.root, "moved"), 0);
             EXPECT_EQ(sys::fsync(d.sub), 0);
         },
         // The move's new name was not flushed, its old name's going was.
         {{"top", std::nullopt}, {"sub/new", "N"}, {"sub/s", std::nullopt}, {"moved", std::nullopt}}},
        {"syncfs keeps every file and name of its file system",
         [](const Disk& d) {
             // Nothing in this row is flushed by itself. The syncfs at its end is given sub's
             // descriptor, yet has to keep the changes in the top directory too, since it works on
             // the whole file system.
             d.create("t.tmp", "new");
             d.rename("t.tmp", "t.log");
             EXPECT_EQ(sys::unlinkat(d.root, "a", 0), 0);
             EXPECT_EQ(sys::renameat(d.sub, "s", d.root, "moved"), 0);
             const int fd = d.opened("b", O_WRONLY | O_APPEND);
             Disk::write_to(fd, "+more");
             sys::close(fd);
             EXPECT_EQ(sys::syncfs(d.sub), 0);
         },
         {{"t.log", "new"}, {"t.tmp", std::nullopt}, {"a", std::nullopt}, {"b", "B+more"},
          {"moved", "S"}, {"sub/s", std::nullopt}}},
    };
    // A fresh Disk and PowerCut for each row, in that order: files made before the PowerCut are
    // its flushed state, and nothing one row leaves behind reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Disk disk(kStart);
        PowerCut power(disk.dir.path);
        c.calls(disk);
        power.cut();
        EXPECT_EQ(shown(disk.now(c.after)), shown(c.after)) << power.history();
    }
}

// Mode 0640 is set before the fsync and 0604 after it, so 0640 is what must come back. The
// unflushed rename makes the cut restore the name as well as the mode.
TEST(PowerCut, AFileComesBackWithItsModeAsOfItsLastFlush) {
    Disk disk(Files{{"t.log", "old"}});
    PowerCut power(disk.dir.path);
    const int fd = disk.opened("t.log", O_WRONLY);
    EXPECT_EQ(sys::fchmod(fd, 0640), 0);
    EXPECT_EQ(sys::fsync(fd), 0);
    EXPECT_EQ(sys::fchmod(fd, 0604), 0);
    sys::close(fd);
    disk.rename("t.log", "t.old");
    power.cut();
    struct stat st {};
    ASSERT_EQ(::stat(disk.dir.file("t.log").c_str(), &st), 0) << power.history();
    // The mask drops the file type bits, which st_mode holds along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PowerCut, FailsTheCallsItIsToldToAndTheyReachNothing) {
    Disk disk(Files{{"t.log", "old"}});
    PowerCut power(disk.dir.path);
    // Fails the second write alone; the first and third reach the file, which is how "old" becomes
    // "old13" below.
    power.fail_nth(Call::kWrite, 2, ENOSPC);
    power.fail_every(Call::kRenameat, EXDEV);
    power.fail_flushes(EIO);

    const int fd = disk.opened("t.log", O_WRONLY | O_APPEND);
    EXPECT_EQ(sys::write(fd, "1", 1), 1);
    EXPECT_EQ(sys::write(fd, "2", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(sys::write(fd, "3", 1), 1);
    // errno is cleared on each turn, or the EIO of one flush could pass for the answer of the
    // next.
    for (int (*flush)(int) : {sys::fsync, sys::fdatasync, sys::syncfs}) {
        errno = 0;
        EXPECT_EQ(flush(fd), -1);
        EXPECT_EQ(errno, EIO);
    }
    sys::close(fd);
    EXPECT_EQ(sys::renameat(disk.root, "t.log", disk.root, "t.old"), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(read_file(disk.dir.file("t.log")), "old13");
    EXPECT_FALSE(file_exists(disk.dir.file("t.old")));
    // Each failure is an event the disk answered.
    ASSERT_EQ(power.events().size(), 7u) << power.history();
    // Events 0 to 2 are the writes, 3 to 5 the flushes and 6 the rename. The open, which neither
    // creates nor truncates, and the close are not counted.
    EXPECT_EQ(power.events()[1].error, ENOSPC);
    EXPECT_EQ(power.events()[3].error, EIO);
    EXPECT_EQ(power.events()[6].what, "renameat t.log -> t.old");
    // No flush reached the disk, so the cut takes back what was written.
    power.cut();
    EXPECT_EQ(read_file(disk.dir.file("t.log")), "old");
}

TEST(PowerCut, AfterTheNthChangeNothingReachesTheDiskButCloseFreesItsDescriptor) {
    Disk disk(Files{{"t.log", "old"}});
    PowerCut power(disk.dir.path);
    // The two changes let through are the write and the fsync. A flush counts as a change because
    // it alters what a cut would keep.
    power.cut_after(2);
    const int fd = disk.opened("t.log", O_WRONLY | O_APPEND);  // changes nothing
    EXPECT_EQ(sys::write(fd, "1", 1), 1);
    EXPECT_EQ(sys::fsync(fd), 0);
    EXPECT_TRUE(power.power_is_out());
    EXPECT_EQ(sys::write(fd, "2", 1), -1);
    EXPECT_EQ(errno, EIO);
    // Calls that change nothing are refused as well once the power is out.
    struct stat st {};
    EXPECT_EQ(sys::fstat(fd, &st), -1);
    EXPECT_EQ(sys::openat(disk.root, "t.log", O_RDONLY), -1);
    EXPECT_EQ(sys::unlinkat(disk.root, "t.log", 0), -1);
    EXPECT_EQ(sys::close(fd), 0);
    // Asks the kernel directly, not through the table, where calls now fail whatever the state of
    // the descriptor.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor was freed";
    // Calls made after the power went out leave no event.
    EXPECT_EQ(power.events().size(), 2u) << power.history();
    EXPECT_EQ(read_file(disk.dir.file("t.log")), "old1");
    // The cut changes nothing in the file, since "old1" was flushed as the second change. It also
    // brings the power back and clears the events, so calls can go through again.
    power.cut();
    EXPECT_FALSE(power.power_is_out());
    EXPECT_EQ(read_file(disk.dir.file("t.log")), "old1");
    EXPECT_TRUE(power.events().empty());
}

// The replace the log writer makes: a temporary written and flushed, renamed
// over the log, the directory flushed. `flush_file` false leaves out the
// file's flush, as a broken writer would.
void replace_log(const Disk& d, bool flush_file) {
    // Gives up quietly at a failed step instead of failing the test, since log_after_each_cut
    // stops the disk in the middle of it on purpose.
    const int fd = sys::openat(d.root, "t.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The text is 13 bytes long, so a short write counts as a failure too.
    const bool written = sys::write(fd, "new whole log", 13) == 13;
    // With `flush_file` false no fsync is made and the step counts as done, so the replace has one
    // change fewer.
    const bool flushed = !flush_file || sys::fsync(fd) == 0;
    sys::close(fd);
    // Must come before the rename: a temporary that was not fully written and flushed may not take
    // the log's name. The close above runs first, so the descriptor is freed on this path too.
    if (!written || !flushed) return;
    if (sys::renameat(d.root, "t.tmp", d.root, "t.log") != 0) return;
    sys::fsync(d.root);
}

// What a cut after each change of the replace leaves at t.log.
std::vector<std::string> log_after_each_cut(bool flush_file) {
    // A first run with no cut counts the changes: 5 with the file's flush, 4 without. The block
    // ends that run's PowerCut and Disk before the loop makes its own.
    std::size_t changes = 0;
    {
        Disk disk(Files{{"t.log", "old whole log"}});
        PowerCut power(disk.dir.path);
        replace_log(disk, flush_file);
        changes = power.events().size();
    }
    std::vector<std::string> logs;
    // Runs from 0, where the disk stops before the first change, up to `changes`, where all of
    // them got through, so the result has `changes` + 1 entries.
    for (std::size_t n = 0; n <= changes; ++n) {
        Disk disk(Files{{"t.log", "old whole log"}});
        PowerCut power(disk.dir.path);
        power.cut_after(n);
        replace_log(disk, flush_file);
        power.cut();
        // A missing log gets a text of its own, so that it cannot be taken for an empty one.
        logs.push_back(file_exists(disk.dir.file("t.log")) ? read_file(disk.dir.file("t.log"))
                                                           : "(no log)");
    }
    return logs;
}

TEST(PowerCut, ACutAtEveryStepOfADurableReplaceLeavesTheOldLogOrTheNew) {
    const std::vector<std::string> logs = log_after_each_cut(true);
    // Created, written, flushed, renamed, directory flushed; and no cut.
    ASSERT_EQ(logs.size(), 6u);
    for (std::size_t n = 0; n < logs.size(); ++n) {
        SCOPED_TRACE("cut after change " + std::to_string(n));
        // At n = 4 the rename is done but its directory is not flushed, so the cut still gives the
        // old log; the fifth change, that flush, is what brings in the new one.
        EXPECT_EQ(logs[n], n < 5 ? "old whole log" : "new whole log");
    }
}

TEST(PowerCut, AReplaceThatSkipsTheFilesFlushIsCaughtLeavingAnEmptyLog) {
    const std::vector<std::string> logs = log_after_each_cut(false);
    // Four changes, created, written, renamed and directory flushed, and the run stopped before
    // the first.
    ASSERT_EQ(logs.size(), 5u);
    EXPECT_EQ(logs[3], "old whole log") << "renamed, its directory not yet flushed";
    EXPECT_EQ(logs[4], "") << "the name lasted, the contents did not";
}

}  // namespace
}  // namespace korvel::testing
