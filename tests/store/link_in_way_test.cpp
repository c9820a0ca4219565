// One trust rule for links: the walk every name of a run takes, and the
// check's explanation of what stands in the way of a file, on the same
// table of links in a scratch directory, agree on every case: a link of
// another account stops both, a trusted one stops neither, and past the
// walk's limit of links neither names a link. Links of another account
// need root to be made; those cases skip otherwise.
#include "store/link_in_way.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/path_walk.h"
#include "base/unique_fd.h"
#include "korvel_run.h"

namespace korvel::store {
namespace {

using testing::TempDir;

constexpr uid_t kNobody = 65534;

// What the walk makes of a name, a trusted link at its end followed.
std::string walk_verdict(int dir, const std::string& path) {
    const base::Destination d = base::resolve_destination(dir, path);
    if (!d.where.failure) return d.exists ? "reached" : "missing";
    if (d.where.failure->reason == base::kLinkOfAnotherAccount) return "another account's link";
    if (d.where.failure->error == ELOOP) return "too many links";
    return "failed";
}

// What the explanation says of it: the untrusted link it names, if any.
std::string untrusted_named(int dir, const std::string& path) {
    const std::optional<LinkInWay> link = link_in_way(dir, path);
    return link && !link->trusted ? link->path : "";
}

// A chain of `n` trusted links, <prefix>0 -> <prefix>1 -> ... -> `end`.
void chain(const TempDir& t, const std::string& prefix, int n, const std::string& end) {
    for (int i = 0; i < n; ++i) {
        const std::string to = i + 1 < n ? prefix + std::to_string(i + 1) : end;
        ASSERT_EQ(::symlink(to.c_str(), t.file(prefix + std::to_string(i)).c_str()), 0);
    }
}

TEST(OneTrustRule, TheWalkAndTheChecksExplanationAgreeOnEveryLink) {
    TempDir t;
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::mkdir(t.file("sub").c_str(), 0755), 0);
    testing::write_file(t.file("sub/file"), "x");
    ASSERT_EQ(::symlink("sub", t.file("mine").c_str()), 0);
    ASSERT_EQ(::symlink("sub/file", t.file("mine-file").c_str()), 0);
    ASSERT_EQ(::symlink(t.file("sub").c_str(), t.file("absolute").c_str()), 0);
    chain(t, "long", base::kMostLinks + 1, "sub");
    ASSERT_EQ(::symlink(".", t.file("here").c_str()), 0);
    if (root) {
        ASSERT_EQ(::symlink("sub", t.file("theirs").c_str()), 0);
        ASSERT_EQ(::lchown(t.file("theirs").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::symlink("sub/file", t.file("theirs-file").c_str()), 0);
        ASSERT_EQ(::lchown(t.file("theirs-file").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::symlink("theirs", t.file("via").c_str()), 0);
        ASSERT_EQ(::symlink("../theirs", t.file("sub/up").c_str()), 0);
        chain(t, "forty", base::kMostLinks, "theirs");
        chain(t, "past", base::kMostLinks + 1, "theirs");
    }
    std::string side_by_side;  // the limit's links one after another, each to "."
    for (int i = 0; i < base::kMostLinks; ++i) side_by_side += "here/";
    const std::string past_side_by_side = side_by_side + "here/theirs/file";
    const std::string at_side_by_side = side_by_side + "theirs/file";
    struct Case {
        const char* why;
        std::string path;
        bool needs_root;
        const char* walk;       // what the walk makes of it
        std::string untrusted;  // the link the explanation names, "" for none
    } const cases[] = {
        {"no link", "sub/file", false, "reached", ""},
        {"a trusted link on the way", "mine/file", false, "reached", ""},
        {"a trusted link at the name", "mine-file", false, "reached", ""},
        {"a trusted absolute link", "absolute/file", false, "reached", ""},
        {"one link past the limit, all trusted", "long0/file", false, "too many links", ""},
        {"another account's link on the way", "theirs/file", true, "another account's link",
         "theirs"},
        {"another account's link at the name", "theirs-file", true, "another account's link",
         "theirs-file"},
        {"a trusted link to another account's", "via/file", true, "another account's link",
         "theirs"},
        {"a trusted link whose target climbs to another account's", "sub/up/file", true,
         "another account's link", "sub/../theirs"},
        {"another account's link after as many trusted ones as the limit allows",
         "forty0/file", true, "another account's link", "theirs"},
        {"another account's link past the limit: the walk stops before it", "past0/file", true,
         "too many links", ""},
        {"as many links side by side as the limit allows, then another account's",
         side_by_side + "theirs/file", true, "another account's link", side_by_side + "theirs"},
        {"one link too many side by side, then another account's: counted as the walk counts",
         side_by_side + "here/theirs/file", true, "too many links", ""},
    };
    const base::UniqueFd dir(::open(t.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.needs_root && !root) continue;
        const std::string walk = walk_verdict(dir.fd, c.path);
        const std::string named = untrusted_named(dir.fd, c.path);
        EXPECT_EQ(walk, c.walk);
        EXPECT_EQ(named, c.untrusted);
        // The agreement itself: the explanation names a link of another
        // account exactly where the walk refuses one.
        EXPECT_EQ(walk == "another account's link", !named.empty());
    }
    if (!root) GTEST_SKIP() << "links of another account need root; the trusted cases passed";
}

// The explanation of a trusted link at the file's own name, which a reader
// never follows: whether it leads to a regular file.
TEST(OneTrustRule, ATrustedLinkAtTheNameSaysWhereItLeads) {
    TempDir t;
    ASSERT_EQ(::mkdir(t.file("sub").c_str(), 0755), 0);
    testing::write_file(t.file("sub/file"), "x");
    ASSERT_EQ(::symlink("sub/file", t.file("to-file").c_str()), 0);
    ASSERT_EQ(::symlink("sub", t.file("to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", t.file("dangling").c_str()), 0);
    const struct {
        const char* path;
        bool to_file;
    } cases[] = {{"to-file", true}, {"to-dir", false}, {"dangling", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<LinkInWay> link = link_in_way(AT_FDCWD, t.file(c.path));
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->trusted);
        EXPECT_EQ(link->path, t.file(c.path));
        EXPECT_EQ(link->leads_to_regular_file, c.to_file);
    }
    EXPECT_FALSE(link_in_way(AT_FDCWD, t.file("sub/file")));
}

}  // namespace
}  // namespace korvel::store
