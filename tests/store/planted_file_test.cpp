// Which files another account planted, from their stat and their
// directory's (the accounts as this machine's account files give them:
// nobody is 65534, its own group nogroup, and no member of adm), and the
// open every reader of the target's files makes. A file of another account
// needs root to be made; those cases skip otherwise.
#include "store/planted_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/unique_fd.h"
#include "korvel_run.h"

namespace korvel::store {

using base::failure_text;
using base::kNotRegularFile;
using base::kOwnedByAnotherAccount;
using base::SystemFailure;
using base::UniqueFd;

namespace {

using testing::TempDir;
using testing::write_file;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kAdm = 4;
constexpr uid_t kNoAccount = 4242424;  // in no account file

struct stat file_of(uid_t owner) {
    struct stat st {};
    st.st_mode = S_IFREG | 0666;
    st.st_uid = owner;
    return st;
}

struct stat directory_of(uid_t owner, gid_t group, mode_t mode) {
    struct stat st {};
    st.st_mode = S_IFDIR | mode;
    st.st_uid = owner;
    st.st_gid = group;
    return st;
}

TEST(PlantedFile, AnotherAccountsFileInADirectoryItMayChange) {
    const uid_t self = ::geteuid();
    struct Case {
        const char* why;
        uid_t owner;
        struct stat dir;
        bool planted;
    } const cases[] = {
        {"root's file in a sticky directory open to all", 0, directory_of(0, 0, 01777), false},
        {"the run's own file there", self, directory_of(0, 0, 01777), false},
        {"the directory owner's file", kNobody, directory_of(kNobody, kNogroup, 0755), false},
        {"another account's, sticky and open to all: the sticky bit keeps only removals", kNobody,
         directory_of(0, 0, 01777), self != kNobody},
        {"another account's, open to all", kNobody, directory_of(0, 0, 0777), self != kNobody},
        {"another account's in root's 0755 directory: a service account's logs", kNobody,
         directory_of(0, 0, 0755), false},
        {"another account's, the directory writable by its own group", kNobody,
         directory_of(0, kNogroup, 0775), self != kNobody},
        {"another account's, writable by a group it is not in", kNobody,
         directory_of(0, kAdm, 0775), false},
        {"another account's, writable by the others but not its own group: the group's bits apply",
         kNobody, directory_of(0, kNogroup, 0707), false},
        {"another account's, writable by the others only, it not in the group", kNobody,
         directory_of(0, kAdm, 0707), self != kNobody},
        {"writable but not searchable by the others: no name can be added", kNobody,
         directory_of(0, 0, 0776), false},
        {"an account no file knows, writable by a group: it may be in it", kNoAccount,
         directory_of(0, kAdm, 0775), self != kNoAccount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(is_planted(file_of(c.owner), c.dir), c.planted);
    }
}

// What the reader refuses, and what it opens.
TEST(PlantedFile, OpeningARegularFile) {
    TempDir tree;
    ASSERT_EQ(::mkdir(tree.file("sub").c_str(), 0755), 0);
    write_file(tree.file("sub/data"), "data");
    ASSERT_EQ(::symlink("sub", tree.file("to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("sub/data", tree.file("to-data").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.file("fifo").c_str(), 0644), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mkdir(tree.file("open").c_str(), 01777), 0);
        ASSERT_EQ(::chmod(tree.file("open").c_str(), 01777), 0);
        write_file(tree.file("open/theirs"), "planted");
        ASSERT_EQ(::chown(tree.file("open/theirs").c_str(), kNobody, kNogroup), 0);
    }
    struct Case {
        const char* why;
        const char* name;
        int error;  // 0: opened
        const char* reason;
    } const cases[] = {
        {"through a link of the run's own on the way", "to-sub/data", 0, ""},
        {"a link at the name: never followed", "to-data", ELOOP, ""},
        {"a FIFO: refused without waiting for a writer", "fifo", EINVAL, kNotRegularFile},
        {"missing", "sub/none", ENOENT, ""},
        {"planted by another account", "open/theirs", EACCES, kOwnedByAnotherAccount},
    };
    const UniqueFd dir(::open(tree.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (std::string(c.name) == "open/theirs" && !root) continue;
        SystemFailure failure;
        struct stat st {};
        const UniqueFd fd(
            open_regular_file(dir.fd, c.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, st, failure));
        if (c.error == 0) {
            EXPECT_GE(fd.fd, 0) << failure_text(failure);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            continue;
        }
        EXPECT_LT(fd.fd, 0);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.reason, c.reason);
    }
}

}  // namespace
}  // namespace korvel::store
