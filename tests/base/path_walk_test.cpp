// The walk of a name, component by component, in process and without root:
// which directory and last component each form of name comes to, the links
// of the run's own that are followed, and the names that are refused (a
// missing or plain-file directory, a loop of links, /proc). Links of another
// account need a second account: the binary's tests cover them as root.
#include "base/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "korvel_run.h"

namespace korvel::base {
namespace {

using testing::TempDir;
using testing::write_file;

// The run's working directory moved to `path` for one scope, as the run
// itself moves into its working directory.
struct WorkingDirectory {
    explicit WorkingDirectory(const std::string& path) : saved(::open(".", O_PATH | O_DIRECTORY)) {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~WorkingDirectory() { EXPECT_EQ(::fchdir(saved.fd), 0); }
    UniqueFd saved;
};

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

ino_t inode_of(const Located& where) {
    struct stat st {};
    return stat_directory(where, st) ? st.st_ino : 0;
}

// A tree: sub/ (with deeper/), a plain file, links of the run's own to sub
// (relative and absolute), a loop of two links, and a link into /proc.
struct Tree {
    TempDir dir;
    Tree() {
        EXPECT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        EXPECT_EQ(::mkdir(dir.file("sub/deeper").c_str(), 0755), 0);
        write_file(dir.file("plain"), "x");
        EXPECT_EQ(::symlink("sub", dir.file("to-sub").c_str()), 0);
        EXPECT_EQ(::symlink(dir.file("sub").c_str(), dir.file("to-sub-absolute").c_str()), 0);
        EXPECT_EQ(::symlink("sub/../to-sub", dir.file("through-link").c_str()), 0);
        EXPECT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
        EXPECT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
        EXPECT_EQ(::symlink("/proc/self", dir.file("to-proc").c_str()), 0);
        EXPECT_EQ(::symlink("sub/real.png", dir.file("image.png").c_str()), 0);
        EXPECT_EQ(::symlink("/proc/self/fd/1", dir.file("stdout.png").c_str()), 0);
        EXPECT_EQ(::symlink("image.png", dir.file("chain.png").c_str()), 0);
    }
};

TEST(PathWalk, WhereANameLeads) {
    struct Case {
        const char* why;
        std::string path;     // relative to the tree, or absolute when it starts with '/'
        std::string dir;      // the directory it comes to, relative to the tree
        std::string name;     // and the last component
        int error = 0;        // else the walk fails with this
    } const cases[] = {
        {"no '/': the working directory, nothing walked", "t.png", ".", "t.png"},
        {"one directory down", "sub/t.png", "sub", "t.png"},
        {"'.' and doubled slashes change nothing", "./sub//./t.png", "sub", "t.png"},
        {"two directories down", "sub/deeper/t.png", "sub/deeper", "t.png"},
        {"a trailing '/' names the directory: '.' in it", "sub/", "sub", "."},
        {"'..' walked like any directory", "sub/deeper/../t.png", "sub", "t.png"},
        {"the run's own relative link", "to-sub/t.png", "sub", "t.png"},
        {"the run's own absolute link", "to-sub-absolute/t.png", "sub", "t.png"},
        {"a link through a link", "through-link/deeper/t.png", "sub/deeper", "t.png"},
        {"a link at the last component is not walked here", "to-sub", ".", "to-sub"},
        {"a missing directory", "missing/t.png", "", "", ENOENT},
        {"a plain file as a directory", "plain/t.png", "", "", ENOTDIR},
        {"a loop of links: given up", "loop-a/t.png", "", "", ELOOP},
        {"a link into /proc, whose links name no walkable path", "to-proc/fd/1", "", "", ELOOP},
        {"/proc named outright", "/proc/self/fd/1", "", "", ELOOP},
    };
    const Tree tree;
    const WorkingDirectory cwd(tree.dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Located where = locate(AT_FDCWD, c.path);
        if (c.error != 0) {
            ASSERT_TRUE(where.failure.has_value());
            EXPECT_EQ(where.failure->error, c.error);
            continue;
        }
        ASSERT_FALSE(where.failure.has_value()) << failure_text(*where.failure);
        EXPECT_EQ(where.name, c.name);
        EXPECT_EQ(inode_of(where), inode_of(tree.dir.file(c.dir)));
        if (c.path.find('/') == std::string::npos) {
            EXPECT_EQ(where.dir.fd, AT_FDCWD);
        }
    }
}

TEST(PathWalk, WhatStandsAtADestination) {
    struct Case {
        const char* why;
        std::string path;
        std::string dir;   // where the destination is, relative to the tree
        std::string name;
        bool exists;
        int error = 0;
    } const cases[] = {
        {"nothing there", "new.png", ".", "new.png", false},
        {"a plain file", "plain", ".", "plain", true},
        {"the run's own link: what it leads to, not there yet", "image.png", "sub", "real.png",
         false},
        {"a chain of the run's own links", "chain.png", "sub", "real.png", false},
        {"a directory at the end", "sub", ".", "sub", true},
        {"a loop of links at the end", "loop-a", "", "", false, ELOOP},
        {"a link into /proc at the end", "stdout.png", "", "", false, ELOOP},
    };
    const Tree tree;
    const WorkingDirectory cwd(tree.dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Destination d = resolve_destination(AT_FDCWD, c.path);
        if (c.error != 0) {
            ASSERT_TRUE(d.where.failure.has_value());
            EXPECT_EQ(d.where.failure->error, c.error);
            continue;
        }
        ASSERT_FALSE(d.where.failure.has_value()) << failure_text(*d.where.failure);
        EXPECT_EQ(d.where.name, c.name);
        EXPECT_EQ(d.exists, c.exists);
        EXPECT_EQ(inode_of(d.where), inode_of(tree.dir.file(c.dir)));
        if (c.exists) {
            EXPECT_FALSE(S_ISLNK(d.st.st_mode));
        }
    }
}

// The trust rule: root and the run's own user; everyone else is another
// account.
TEST(PathWalk, TrustedAccounts) {
    const uid_t self = ::geteuid();
    struct Case {
        uid_t owner;
        bool trusted;
    } const cases[] = {{0, true}, {self, true}, {self + 1, false}, {65534, self == 65534}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        struct stat st {};
        st.st_uid = c.owner;
        EXPECT_EQ(owned_by_trusted_account(st), c.trusted);
    }
}

}  // namespace
}  // namespace korvel::base
