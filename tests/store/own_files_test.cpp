// The base-name rule and the target's own files, in process: which names a
// target may have, and which destinations are its log, backup, temporary
// log or lock, by name in its directory or by device and inode. Real files
// in a scratch directory the fixture makes current; no root needed.
#include "store/own_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "korvel_run.h"

namespace korvel::store {

using base::Destination;
using base::resolve_destination;
using base::UniqueFd;

namespace {

using testing::TempDir;
using testing::write_file;

// Only the part after the last slash decides: "a/./t" passes for its final t, while "sub/" and
// "a//" have nothing there. "." and ".." stand for directories, but "..." is an ordinary name.
TEST(OwnFiles, ABaseNameEndsInANameOfItsOwn) {
    const struct {
        const char* name;
        bool base;
    } cases[] = {
        {"t", true},      {"sub/t", true},   {"/abs/t", true}, {".hidden", true}, {"...", true},
        {"a/./t", true},  {"", false},       {".", false},     {"..", false},     {"sub/", false},
        {"sub/.", false}, {"sub/..", false}, {"/", false},     {"a//", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_base_name(c.name), c.base) << '"' << c.name << '"';
    }
}

class TargetsOwnFiles : public ::testing::Test {
protected:
    // The cases use relative names, so the scratch directory must be current before anything is
    // made or resolved, and home_ has to be saved before the change. sub must exist before
    // sub/t.log is written.
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
        ASSERT_EQ(::mkdir("sub", 0755), 0);
        for (const char* file : {"t.log", "t.old", "t.lock", "sub/t.log", "other.png"}) {
            write_file(dir_.file(file), "x\n");
        }
        // Neither new name resembles one of the target's files; only the shared device and inode
        // can tell what they are.
        ASSERT_EQ(::link("t.log", "hard.png"), 0);
        ASSERT_EQ(::link("t.lock", "hard.lock.png"), 0);
        // Leads back to the same directory, so here/t.old and t.old differ as text but name one
        // file.
        ASSERT_EQ(::symlink(".", "here"), 0);
    }
    // Runs before dir_ is destroyed, so the process has left the scratch directory by then, and
    // later tests start where this one did.
    void TearDown() override { std::filesystem::current_path(home_); }

    TempDir dir_;
    std::filesystem::path home_;
};

TEST_F(TargetsOwnFiles, ByNameInItsDirectoryOrByDeviceAndInode) {
    // SetUp makes neither t.tmp nor new.png, so there is no inode to compare: the name and its
    // directory alone must separate them.
    const struct {
        const char* base;
        const char* destination;
        bool own;
        const char* why;
    } cases[] = {
        {"t", "t.log", true, "the log by its name"},
        {"t", "t.tmp", true, "the temporary log, not there yet: by its name"},
        {"t", "here/t.old", true, "the backup, by another way to its directory"},
        {"t", "hard.png", true, "a hard link to the log: the same file"},
        {"t", "hard.lock.png", true, "a hard link to the lock"},
        {"t", "other.png", false, "an image"},
        {"t", "new.png", false, "a new image"},
        {"t", "sub/t.log", false, "a name like the log's in another directory"},
        {"sub/t", "sub/t.log", true, "a target in a directory: its log"},
        {"sub/t", "t.log", false, "another target's log"},
        {"sub/t", "hard.png", false, "a hard link to another target's log"},
        {"", "t.log", false, "no target: nothing is its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Destination d = resolve_destination(AT_FDCWD, c.destination);
        ASSERT_FALSE(d.where.failure);
        EXPECT_EQ(is_targets_own_file(d, Target{UniqueFd(AT_FDCWD), c.base}), c.own);
    }
}

}  // namespace
}  // namespace korvel::store
