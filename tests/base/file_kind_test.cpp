// What may stand at a name the run writes, decided from its lstat alone: a
// table of made-up stat results, so every kind and owner is a case here
// without root, mknod or a second account.
#include "base/file_kind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvel::base {
namespace {

// Some account that is neither root nor the one running the tests.
uid_t another_account() { return ::geteuid() == 65534 ? 65533 : 65534; }

struct Case {
    const char* why;
    bool exists;
    mode_t type;
    uid_t owner;
    Placement placement;
    Step step = Step::kOpen;  // kRefuse: the refusal
    int error = 0;
    std::string reason = "";
};

TEST(FileKind, WhatStandsAtTheNameDecides) {
    const uid_t self = ::geteuid();
    const uid_t other = another_account();
    const Case cases[] = {
        {"nothing there: a new file", false, 0, 0, Placement::kReplace},
        {"a regular file: replaced, whoever owns it", true, S_IFREG, other, Placement::kReplace},
        {"root's character device (/dev/null): written in place", true, S_IFCHR, 0,
         Placement::kWriteInPlace},
        {"the run's own FIFO: written in place", true, S_IFIFO, self, Placement::kWriteInPlace},
        {"root's FIFO: written in place", true, S_IFIFO, 0, Placement::kWriteInPlace},
        {"another account's FIFO: refused, it would read what the run writes", true, S_IFIFO,
         other, Placement::kRefuse, Step::kRule, EACCES, kOwnedByAnotherAccount},
        {"another account's character device: refused", true, S_IFCHR, other, Placement::kRefuse,
         Step::kRule, EACCES, kOwnedByAnotherAccount},
        {"a socket: refused as its open would be", true, S_IFSOCK, self, Placement::kRefuse,
         Step::kOpen, ENXIO},
        {"a directory: refused as the rename over it would be", true, S_IFDIR, self,
         Placement::kRefuse, Step::kOpen, EISDIR},
        {"a link the walk did not follow: refused", true, S_IFLNK, self, Placement::kRefuse,
         Step::kOpen, ELOOP},
        {"a block device, even root's: refused", true, S_IFBLK, 0, Placement::kRefuse,
         Step::kRule, EINVAL, kNotRegularFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        struct stat st {};
        st.st_mode = c.type | 0666;
        st.st_uid = c.owner;
        const KindRule rule = placement_for(c.exists, st);
        EXPECT_EQ(rule.placement, c.placement);
        ASSERT_EQ(rule.refusal.has_value(), c.placement == Placement::kRefuse);
        if (rule.refusal) {
            EXPECT_EQ(rule.refusal->step, c.step);
            EXPECT_EQ(rule.refusal->error, c.error);
            EXPECT_EQ(rule.refusal->reason, c.reason);
        }
    }
}

}  // namespace
}  // namespace korvel::base
