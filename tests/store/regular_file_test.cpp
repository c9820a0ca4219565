// The one reader of a target's files, on real files in a scratch directory:
// what it refuses to open (and with which failure), and what it reads, in
// pieces or whole, up to its limit. A file of another account needs root to
// be made; that case skips otherwise.
#include "store/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/unique_fd.h"
#include "korvel_run.h"

namespace korvel::store {
namespace {

using base::SystemFailure;
using testing::TempDir;
using testing::write_file;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr std::size_t kLimit = 10;

std::string reason_of(const std::optional<SystemFailure>& failed) {
    return failed ? base::failure_text(*failed) : "opened";
}

TEST(RegularFile, WhatTheReaderRefusesAndWhatItOpens) {
    TempDir tree;
    ASSERT_EQ(::mkdir(tree.file("sub").c_str(), 0755), 0);
    write_file(tree.file("sub/data"), "data");
    write_file(tree.file("large"), std::string(kLimit + 1, 'x'));
    write_file(tree.file("just"), std::string(kLimit, 'x'));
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
        {"as large as the limit", "just", 0, ""},
        {"a link at the name: never followed", "to-data", ELOOP, ""},
        {"a FIFO: refused without waiting for a writer", "fifo", EINVAL, base::kNotRegularFile},
        {"missing", "sub/none", ENOENT, ""},
        {"missing on the way", "none/data", ENOENT, ""},
        {"one byte past the limit, by its size alone", "large", EFBIG, base::kFileTooLarge},
        {"planted by another account", "open/theirs", EACCES, base::kOwnedByAnotherAccount},
    };
    const base::UniqueFd dir(::open(tree.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (std::string(c.name) == "open/theirs" && !root) continue;
        RegularFile file;
        const std::optional<SystemFailure> failed = open_regular_file(dir.fd, c.name, kLimit, file);
        if (c.error == 0) {
            EXPECT_FALSE(failed) << reason_of(failed);
            EXPECT_GE(file.fd.fd, 0);
            EXPECT_TRUE(S_ISREG(file.st.st_mode));
            continue;
        }
        ASSERT_TRUE(failed);
        EXPECT_LT(file.fd.fd, 0);
        EXPECT_EQ(failed->error, c.error);
        EXPECT_EQ(failed->reason, c.reason);
    }
}

// The pieces come into the caller's storage, and the total is held to the
// limit whatever the size said at the open: a file that grew since.
TEST(RegularFile, ReadsInPiecesUpToItsLimit) {
    TempDir tree;
    write_file(tree.file("f"), "0123456789");
    RegularFile file;
    ASSERT_FALSE(open_regular_file(AT_FDCWD, tree.file("f"), kLimit, file));
    char piece[4];
    std::string read;
    std::size_t got = 0;
    do {
        ASSERT_FALSE(read_some(file, piece, sizeof piece, got));
        read.append(piece, got);
    } while (got > 0);
    EXPECT_EQ(read, "0123456789");

    ASSERT_FALSE(open_regular_file(AT_FDCWD, tree.file("f"), kLimit, file));
    write_file(tree.file("f"), "0123456789+");  // the same file, one byte longer
    std::string whole;
    const std::optional<SystemFailure> failed = read_rest(file, whole);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->reason, base::kFileTooLarge);
}

TEST(RegularFile, ReadsTheRestWhole) {
    TempDir tree;
    const struct {
        const char* why;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"shorter than a piece of storage", "a store\n"},
        {"up to the limit", std::string(kLimit, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(tree.file("f"), c.contents);
        RegularFile file;
        ASSERT_FALSE(open_regular_file(AT_FDCWD, tree.file("f"), kLimit, file));
        std::string text;
        EXPECT_FALSE(read_rest(file, text));
        EXPECT_EQ(text, c.contents);
    }
}

}  // namespace
}  // namespace korvel::store
