// Which files another account planted, from their stat and their
// directory's (the accounts as this machine's account files give them:
// nobody is 65534, its own group nogroup, and no member of adm).
#include "store/planted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::store {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kAdm = 4;
constexpr uid_t kNoAccount = 4242424;  // in no account file

// Only the owner varies and the other fields stay zero. No real file is made, so any owner can be
// posed without root.
struct stat file_of(uid_t owner) {
    struct stat st {};
    st.st_mode = S_IFREG | 0666;
    st.st_uid = owner;
    return st;
}

// The mode carries the sticky bit as well as the permissions, as in 01777.
struct stat directory_of(uid_t owner, gid_t group, mode_t mode) {
    struct stat st {};
    st.st_mode = S_IFDIR | mode;
    st.st_uid = owner;
    st.st_gid = group;
    return st;
}

TEST(PlantedFile, AnotherAccountsFileInADirectoryItMayChange) {
    // Expectations written as self != kNobody keep the table right when the tests themselves run
    // as nobody: the file is then the run's own.
    const uid_t self = ::geteuid();
    // One class of bits applies: the owner's, else the group's, else the others'. With 0707,
    // nobody in nogroup gets the group's 0 and can add no name; under adm, which it is not in, it
    // gets the others' 7. Adding a name takes both write and search, so the others' 6 in 0776 is
    // not enough. For kNoAccount and 0775 the others' 5 would not do either, but the group's 7
    // counts because membership cannot be ruled out.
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

}  // namespace
}  // namespace korvel::store
