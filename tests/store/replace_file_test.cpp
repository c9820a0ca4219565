// The replacement in process and without root: a new file takes the name
// whole, with the mode of the file it replaces (or 0666 less the umask), is
// a new inode, and leaves no temporary name behind, also when the rename
// fails; a file made under a name that exists is refused, link or not.
#include "store/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "korvel_run.h"

namespace korvel::store {

using base::failure_text;
using base::Step;
using base::SystemFailure;
using base::UniqueFd;

namespace {

using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t umask_now() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

TEST(ReplaceFile, TheNewFileTakesTheName) {
    struct Case {
        const char* why;
        bool exists;      // a file stands at the name first
        mode_t old_mode;  // with this mode
        mode_t new_mode;  // what the new file gets (0: 0666 less the umask)
    } const cases[] = {
        {"a first file: 0666 less the umask", false, 0, 0},
        {"over a 0640 file: 0640", true, 0640, 0640},
        {"over a 0604 file: 0604, however odd", true, 0604, 0604},
        {"over a private file: private", true, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const UniqueFd fd(::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat before {};
        if (c.exists) {
            write_file(dir.file("f"), "old");
            ASSERT_EQ(::chmod(dir.file("f").c_str(), c.old_mode), 0);
            before = stat_of(dir.file("f"));
        }
        const std::optional<SystemFailure> failed =
            replace_file(fd.fd, "f", "new text", c.exists ? &before : nullptr, umask_now());
        ASSERT_FALSE(failed.has_value()) << failure_text(*failed);
        EXPECT_EQ(read_file(dir.file("f")), "new text");
        const struct stat after = stat_of(dir.file("f"));
        EXPECT_EQ(after.st_mode & 07777, c.new_mode != 0 ? c.new_mode : 0666 & ~umask_now());
        if (c.exists) {
            EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
        }
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f"}) << "a temporary left";
    }
}

// A rename that fails (a directory at the name) removes the new file again.
TEST(ReplaceFile, AFailedRenameLeavesNothing) {
    TempDir dir;
    const UniqueFd fd(::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    write_file(dir.file("d/inside"), "kept");
    const std::optional<SystemFailure> failed =
        replace_file(fd.fd, "d", "data", nullptr, umask_now());
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->step, Step::kRename);
    EXPECT_EQ(failed->error, EISDIR);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"d"});
    EXPECT_EQ(read_file(dir.file("d/inside")), "kept");
}

// A new file is made only where nothing stands: a link there (dangling or
// not) is refused, never written through.
TEST(ReplaceFile, ANewFileNeverOpensWhatStandsAtItsName) {
    struct Case {
        const char* why;
        bool link;      // a link stands at the name (else a file)
        bool dangling;  // leading nowhere yet
    } const cases[] = {
        {"a file", false, false},
        {"a link to a file", true, false},
        {"a link to nothing yet", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const UniqueFd fd(::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!c.dangling) write_file(dir.file("victim"), "kept");
        if (c.link) {
            ASSERT_EQ(::symlink("victim", dir.file("new").c_str()), 0);
        } else {
            write_file(dir.file("new"), "kept");
        }
        const std::optional<SystemFailure> failed =
            write_new_file(fd.fd, "new", "data", nullptr, umask_now());
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->step, Step::kCreate);
        EXPECT_EQ(failed->error, EEXIST);
        EXPECT_EQ(testing::file_exists(dir.file("victim")), !c.dangling);
        if (!c.dangling) {
            EXPECT_EQ(read_file(dir.file("victim")), "kept");
        }
        if (!c.link) {
            EXPECT_EQ(read_file(dir.file("new")), "kept");
        }
    }
}

}  // namespace
}  // namespace korvel::store
