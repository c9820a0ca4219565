// The rotation in process, each of its three ways on every state the names
// can be in: what each name holds afterwards, what the rotation says of it,
// and that no other name is left behind. That no name is free meanwhile is
// shown through the binary (tests/cli/reliability/hostile_directory_test).
#include "store/rotate_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "korvel_run.h"

namespace korvel::store {

using base::SystemFailure;
using base::UniqueFd;

namespace {

using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Three different texts, so reading a name tells which generation stands there. They must stay
// above kCases, which copies them during initialization, and that runs in order of definition.
const std::string kNew = "new\n", kPrevious = "previous\n", kOlder = "older\n";

// Uses lstat so that a link is reported as a link and not as its target. A missing name gives 0,
// the value old_type uses for nothing.
mode_t type_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

struct Case {
    const char* why;
    std::function<void(const TempDir&)> arrange;  // t.tmp holds kNew already
    // replaced and had_backup tell what was found, even if nothing was done: a directory at t.log
    // still gives replaced. kept is true only when the previous log ends up at t.old.
    bool in_place, replaced, had_backup, kept;
    std::string log;  // what t.log holds after ("": not a regular file)
    std::string old;  // what t.old holds after ("": none, or not a regular file)
    mode_t old_type;  // what stands at t.old after (0: nothing)
    // Set for cases that give a file to another account, which takes root; the other rows leave it
    // out.
    bool root = false;
};

// In the first case t.tmp becomes t.log, the previous log becomes t.old, and the older text is
// gone. The expected values have no column for the method, because every way must end in the same
// state.
const Case kCases[] = {
    {"log and backup: the log becomes the backup",
     [](const TempDir& d) {
         write_file(d.file("t.log"), kPrevious);
         write_file(d.file("t.old"), kOlder);
     },
     true, true, true, true, kNew, kPrevious, S_IFREG},
    {"a log and no backup yet", [](const TempDir& d) { write_file(d.file("t.log"), kPrevious); },
     true, true, false, true, kNew, kPrevious, S_IFREG},
    {"no log, a backup: the backup is left as it is",
     [](const TempDir& d) { write_file(d.file("t.old"), kOlder); }, true, false, true, false, kNew,
     kOlder, S_IFREG},
    {"neither: the first log", [](const TempDir&) {}, true, false, false, false, kNew, "", 0},
    {"a directory at the backup: left, the replaced log dropped",
     [](const TempDir& d) {
         write_file(d.file("t.log"), kPrevious);
         ASSERT_EQ(::mkdir(d.file("t.old").c_str(), 0755), 0);
     },
     true, true, true, false, kNew, "", S_IFDIR},
    {"a FIFO at the backup: left, never renamed over",
     [](const TempDir& d) {
         write_file(d.file("t.log"), kPrevious);
         // A plain rename would replace a FIFO without an error, so only a look at its type
         // beforehand can spare it.
         ASSERT_EQ(::mkfifo(d.file("t.old").c_str(), 0644), 0);
     },
     true, true, true, false, kNew, "", S_IFIFO},
    {"the backup a second name of the log (a run killed after the link): it holds it already",
     [](const TempDir& d) {
         write_file(d.file("t.log"), kPrevious);
         // Both names are one inode here. Renaming one name of a file onto another succeeds but
         // does nothing, so a rotation cannot count on such a rename to free t.log.
         ASSERT_EQ(::link(d.file("t.log").c_str(), d.file("t.old").c_str()), 0);
     },
     true, true, true, true, kNew, kPrevious, S_IFREG},
    {"a fresh name of the log (a run killed before its rename): removed",
     [](const TempDir& d) {
         write_file(d.file("t.log"), kPrevious);
         write_file(d.file("t.old"), kOlder);
         // A third name on the log's inode. The list checked at the end allows only t.log and
         // t.old, so the rotation itself has to clear this one.
         ASSERT_EQ(::link(d.file("t.log").c_str(), d.file(".korvel-0123456789ab").c_str()), 0);
     },
     true, true, true, true, kNew, kPrevious, S_IFREG},
    {"a directory at the log: nothing done, the new file left at its name",
     [](const TempDir& d) {
         ASSERT_EQ(::mkdir(d.file("t.log").c_str(), 0755), 0);
         write_file(d.file("t.old"), kOlder);
     },
     false, true, true, false, "", kOlder, S_IFREG},
    {"another account's backup in a directory it may write: left",
     [](const TempDir& d) {
         // The other account must be able to write the directory, since the case is about a file
         // it could have put there itself.
         ASSERT_EQ(::chmod(d.path.c_str(), 0777), 0);
         write_file(d.file("t.log"), kPrevious);
         write_file(d.file("t.old"), "");
         ASSERT_EQ(::chown(d.file("t.old").c_str(), 65534, 65534), 0);
     },
     true, true, true, false, kNew, "", S_IFREG, true},
    {"another account's log in a directory it may write: nothing done",
     [](const TempDir& d) {
         ASSERT_EQ(::chmod(d.path.c_str(), 0777), 0);
         write_file(d.file("t.log"), "");
         ASSERT_EQ(::chown(d.file("t.log").c_str(), 65534, 65534), 0);
     },
     false, true, false, false, "", "", 0, true},
};

TEST(RotateFile, EveryWayLeavesTheSameNames) {
    const struct {
        RotationMethod first;
        const char* name;
    } methods[] = {{RotationMethod::kExchange, "exchange"},
                   {RotationMethod::kLink, "link"},
                   {RotationMethod::kRenames, "renames"}};
    for (const auto& m : methods) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(m.name) + ": " + c.why);
            // Skips this case alone; GTEST_SKIP would end the whole test, with the remaining cases
            // and methods.
            if (c.root && ::geteuid() != 0) continue;
            TempDir d;
            write_file(d.file("t.tmp"), kNew);
            c.arrange(d);
            // An ASSERT inside a lambda returns only from the lambda, so without this check the
            // rotation would run on a half-made state.
            if (HasFatalFailure()) return;
            // Taken after arrange, so it includes t.tmp and whatever the case made.
            const std::vector<std::string> names_before = names_in(d.path);
            const UniqueFd dir(::open(d.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            const Rotation r = rotate_into_place(dir.fd, {"t.tmp", "t.log", "t.old"}, m.first);
            EXPECT_EQ(r.in_place, c.in_place);
            // A previous log that could not be kept is no failure; only a new log that did not
            // reach its name is.
            EXPECT_EQ(r.failure.has_value(), !c.in_place);
            EXPECT_EQ(r.replaced, c.replaced);
            EXPECT_EQ(r.had_backup, c.had_backup);
            EXPECT_EQ(r.kept, c.kept);
            if (!c.log.empty()) {
                EXPECT_EQ(read_file(d.file("t.log")), c.log);
            }
            EXPECT_EQ(type_of(d.file("t.old")), c.old_type);
            if (!c.old.empty()) {
                EXPECT_EQ(read_file(d.file("t.old")), c.old);
            }
            // The new text must survive a refusal under its temporary name. The checks after this
            // one expect t.tmp to be gone, hence the continue.
            if (!c.in_place) {
                EXPECT_EQ(names_in(d.path), names_before) << "a failed rotation changed a name";
                EXPECT_EQ(read_file(d.file("t.tmp")), kNew);
                continue;
            }
            std::vector<std::string> expected{"t.log"};
            if (c.old_type != 0) expected.push_back("t.old");
            EXPECT_EQ(names_in(d.path), expected) << "names left behind";
            struct stat st {};
            ASSERT_EQ(::stat(d.file("t.log").c_str(), &st), 0);
            // A count of 2 would mean that another name, such as t.old, still leads to the new
            // log, and later writes would show in both.
            EXPECT_EQ(st.st_nlink, 1u) << "the new log has another name";
        }
    }
}

// Where the file system has no exchange, the link way is taken, and where
// it has no hard links either, the renames.
TEST(RotateFile, TheWayTakenIsTheFirstTheFileSystemAllows) {
    TempDir d;
    write_file(d.file("t.tmp"), kNew);
    write_file(d.file("t.log"), kPrevious);
    // Both expectations need a scratch file system that has the exchange and hard links; elsewhere
    // a later way would be reported.
    const UniqueFd dir(::open(d.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(rotate_into_place(dir.fd, {"t.tmp", "t.log", "t.old"}).method,
              RotationMethod::kExchange);
    // The first rotation used up t.tmp and left a t.old, so the second starts with a log and a
    // backup.
    write_file(d.file("t.tmp"), kNew);
    EXPECT_EQ(rotate_into_place(dir.fd, {"t.tmp", "t.log", "t.old"}, RotationMethod::kLink).method,
              RotationMethod::kLink);
}

// The link in the last case points to t.tmp, which does not exist here, so a check that followed
// it would find nothing and take the name for free. The link itself has to be seen and refused.
TEST(RotateFile, RenameOverOnlyReplacesTheRunsOwnRegularFile) {
    struct Case {
        const char* why;
        std::function<void(const TempDir&)> arrange;
        bool renamed;
    } const cases[] = {
        {"nothing there", [](const TempDir&) {}, true},
        {"a regular file", [](const TempDir& d) { write_file(d.file("t.bill"), "old"); }, true},
        {"a directory",
         [](const TempDir& d) { ASSERT_EQ(::mkdir(d.file("t.bill").c_str(), 0755), 0); }, false},
        {"a link",
         [](const TempDir& d) { ASSERT_EQ(::symlink("t.tmp", d.file("t.bill").c_str()), 0); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir d;
        write_file(d.file("t.bill.tmp"), kNew);
        c.arrange(d);
        const UniqueFd dir(::open(d.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::optional<SystemFailure> failed = rename_over(dir.fd, "t.bill.tmp", "t.bill");
        EXPECT_EQ(!failed, c.renamed);
        if (c.renamed) {
            EXPECT_EQ(read_file(d.file("t.bill")), kNew);
        } else {
            // A refusal must leave the new text where it was, so that nothing is lost.
            EXPECT_EQ(read_file(d.file("t.bill.tmp")), kNew);
        }
    }
}

}  // namespace
}  // namespace korvel::store
