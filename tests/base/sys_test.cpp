// The table of system calls: it holds the system's own until a test puts
// its own in, gets them back after, and each call reaches its own entry of
// the table with its arguments in their order.
#include "base/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "replaced_calls.h"

namespace korvel::base::sys {
namespace {

using testing::ReplacedCalls;

// Compares the raw bytes, so every entry counts, including one added to Calls later. This works
// while Calls holds just function pointers, with no padding between them.
bool same_table(const Calls& a, const Calls& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Which entry a call reached, and its arguments as text.
const void* reached = nullptr;
// Each recorder empties this itself before writing, so it holds the latest call's arguments and
// nothing older.
std::string arguments;

// Each member pointer instantiates its own object, so entries with the same signature, such as
// fsync and fdatasync, still have different addresses. The value 0 is never read.
template <auto kMember>
constexpr char kEntry = 0;  // its address names the entry

template <typename Value>
std::string text_of(Value value) {
    // Only an exact const char* is taken as text, and it must not be null, since it becomes a
    // std::string. Paths come this way.
    if constexpr (std::is_same_v<Value, const char*>) {
        return value;
    } else if constexpr (std::is_pointer_v<Value>) {
        // Buffers and structures are never read, only told apart from null: write's "" arrives as
        // an untyped pointer and gives "pointer", not an empty text.
        return value == nullptr ? "null" : "pointer";
    } else {
        // Modes come out in decimal: 0640 is 6 * 64 + 4 * 8 = 416.
        return std::to_string(value);
    }
}

// Left undefined, so a member that is not a plain function pointer fails to compile instead of
// going unrecorded.
template <auto kMember, typename Function>
struct Recorder;
// Takes the result and argument types apart from the member's own type, so call gets exactly the
// signature its entry needs.
template <auto kMember, typename Result, typename... Args>
struct Recorder<kMember, Result (*Calls::*)(Args...)> {
    static Result call(Args... args) {
        reached = &kEntry<kMember>;
        // Must come before the arguments are added: the text being empty is what tells the first
        // argument to go without a space. The comma fold then runs left to right, which keeps
        // their order.
        arguments.clear();
        ((arguments += (arguments.empty() ? "" : " ") + text_of(args)), ...);
        // Zero or a null pointer. The system is never asked, so the made-up descriptors and null
        // buffers in the cases do no harm.
        return Result{};
    }
};
template <auto kMember>
constexpr auto recorded = &Recorder<kMember, decltype(kMember)>::call;

// Designated initializers must follow the order in which Calls declares its members. A recorder
// put under another entry of the same signature would still compile; the test of each call's entry
// is what catches it.
constexpr Calls kRecorders = {
    .open = recorded<&Calls::open>,
    .openat = recorded<&Calls::openat>,
    .close = recorded<&Calls::close>,
    .stat = recorded<&Calls::stat>,
    .fstat = recorded<&Calls::fstat>,
    .fstatat = recorded<&Calls::fstatat>,
    .statx = recorded<&Calls::statx>,
    .fstatfs = recorded<&Calls::fstatfs>,
    .access = recorded<&Calls::access>,
    .faccessat = recorded<&Calls::faccessat>,
    .readlink = recorded<&Calls::readlink>,
    .readlinkat = recorded<&Calls::readlinkat>,
    .read = recorded<&Calls::read>,
    .write = recorded<&Calls::write>,
    .pwrite = recorded<&Calls::pwrite>,
    .ftruncate = recorded<&Calls::ftruncate>,
    .renameat = recorded<&Calls::renameat>,
    .renameat2 = recorded<&Calls::renameat2>,
    .linkat = recorded<&Calls::linkat>,
    .unlinkat = recorded<&Calls::unlinkat>,
    .fsync = recorded<&Calls::fsync>,
    .fdatasync = recorded<&Calls::fdatasync>,
    .syncfs = recorded<&Calls::syncfs>,
    .fchmod = recorded<&Calls::fchmod>,
    .fchown = recorded<&Calls::fchown>,
    .flock = recorded<&Calls::flock>,
    .fcntl = recorded<&Calls::fcntl>,
    .dup2 = recorded<&Calls::dup2>,
    .poll = recorded<&Calls::poll>,
    .fdopendir = recorded<&Calls::fdopendir>,
    .readdir = recorded<&Calls::readdir>,
    .closedir = recorded<&Calls::closedir>,
};

TEST(SystemCalls, TheSystemsOwnUntilATestPutsInItsOwnAndAfter) {
    EXPECT_TRUE(same_table(calls, kSystemCalls));
    {
        // Needs a name: an unnamed temporary would end with this statement and give the system's
        // table back before the check below.
        const ReplacedCalls replaced(kRecorders);
        EXPECT_TRUE(same_table(calls, kRecorders));
    }
    EXPECT_TRUE(same_table(calls, kSystemCalls));
    // And they are the system's: a descriptor opened through the table is
    // a real one.
    struct stat st {};
    const int fd = sys::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops the test here, since the checks below need a real descriptor.
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(sys::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The flag given to open is read back from the descriptor, here through fcntl without its
    // optional last argument.
    EXPECT_EQ(sys::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(sys::close(fd), 0);
    // Nothing is opened in between, so the number is no longer in use and the system refuses it.
    EXPECT_EQ(sys::close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(SystemCalls, EachCallReachesItsOwnEntryWithItsArguments) {
    struct Case {
        const char* name;
        const void* entry;
        std::function<void()> call;
        const char* arguments;  // as the entry received them
    };
    // The numbers within a row differ, so two swapped arguments would change the text: renameat2
    // gives "3 a 4 b 5".
    const Case cases[] = {
        // The optional last arguments come as 0.
        {"open", &kEntry<&Calls::open>, [] { sys::open("a", 1); }, "a 1 0"},
        {"open", &kEntry<&Calls::open>, [] { sys::open("a", 1, 0640); }, "a 1 416"},
        {"openat", &kEntry<&Calls::openat>, [] { sys::openat(3, "a", 1); }, "3 a 1 0"},
        {"openat", &kEntry<&Calls::openat>, [] { sys::openat(3, "a", 1, 0600); }, "3 a 1 384"},
        {"close", &kEntry<&Calls::close>, [] { sys::close(3); }, "3"},
        {"stat", &kEntry<&Calls::stat>, [] { sys::stat("a", nullptr); }, "a null"},
        {"fstat", &kEntry<&Calls::fstat>, [] { sys::fstat(3, nullptr); }, "3 null"},
        {"fstatat", &kEntry<&Calls::fstatat>, [] { sys::fstatat(3, "a", nullptr, 4); }, "3 a null 4"},
        {"statx", &kEntry<&Calls::statx>, [] { sys::statx(3, "a", 4, 5, nullptr); }, "3 a 4 5 null"},
        {"fstatfs", &kEntry<&Calls::fstatfs>, [] { sys::fstatfs(3, nullptr); }, "3 null"},
        {"access", &kEntry<&Calls::access>, [] { sys::access("a", 4); }, "a 4"},
        {"faccessat", &kEntry<&Calls::faccessat>, [] { sys::faccessat(3, "a", 4, 5); }, "3 a 4 5"},
        {"readlink", &kEntry<&Calls::readlink>, [] { sys::readlink("a", nullptr, 4); }, "a null 4"},
        {"readlinkat", &kEntry<&Calls::readlinkat>, [] { sys::readlinkat(3, "a", nullptr, 4); }, "3 a null 4"},
        {"read", &kEntry<&Calls::read>, [] { sys::read(3, nullptr, 4); }, "3 null 4"},
        {"write", &kEntry<&Calls::write>, [] { sys::write(3, "", 4); }, "3 pointer 4"},
        {"pwrite", &kEntry<&Calls::pwrite>, [] { sys::pwrite(3, "", 4, 5); }, "3 pointer 4 5"},
        {"ftruncate", &kEntry<&Calls::ftruncate>, [] { sys::ftruncate(3, 4); }, "3 4"},
        {"renameat", &kEntry<&Calls::renameat>, [] { sys::renameat(3, "a", 4, "b"); }, "3 a 4 b"},
        {"renameat2", &kEntry<&Calls::renameat2>, [] { sys::renameat2(3, "a", 4, "b", 5); }, "3 a 4 b 5"},
        {"linkat", &kEntry<&Calls::linkat>, [] { sys::linkat(3, "a", 4, "b", 5); }, "3 a 4 b 5"},
        {"unlinkat", &kEntry<&Calls::unlinkat>, [] { sys::unlinkat(3, "a", 4); }, "3 a 4"},
        {"fsync", &kEntry<&Calls::fsync>, [] { sys::fsync(3); }, "3"},
        {"fdatasync", &kEntry<&Calls::fdatasync>, [] { sys::fdatasync(3); }, "3"},
        {"syncfs", &kEntry<&Calls::syncfs>, [] { sys::syncfs(3); }, "3"},
        {"fchmod", &kEntry<&Calls::fchmod>, [] { sys::fchmod(3, 0644); }, "3 420"},
        {"fchown", &kEntry<&Calls::fchown>, [] { sys::fchown(3, 4, 5); }, "3 4 5"},
        {"flock", &kEntry<&Calls::flock>, [] { sys::flock(3, 4); }, "3 4"},
        {"fcntl", &kEntry<&Calls::fcntl>, [] { sys::fcntl(3, 4); }, "3 4 0"},
        {"fcntl", &kEntry<&Calls::fcntl>, [] { sys::fcntl(3, 4, 5); }, "3 4 5"},
        {"dup2", &kEntry<&Calls::dup2>, [] { sys::dup2(3, 4); }, "3 4"},
        {"poll", &kEntry<&Calls::poll>, [] { sys::poll(nullptr, 4, 5); }, "null 4 5"},
        {"fdopendir", &kEntry<&Calls::fdopendir>, [] { sys::fdopendir(3); }, "3"},
        {"readdir", &kEntry<&Calls::readdir>, [] { sys::readdir(nullptr); }, "null"},
        {"closedir", &kEntry<&Calls::closedir>, [] { sys::closedir(nullptr); }, "null"},
    };
    // In place before any case's lambda runs; without it, close(3) or ftruncate(3, 4) would act on
    // whatever the process has open as 3.
    const ReplacedCalls replaced(kRecorders);
    for (const Case& c : cases) {
        // Neighbouring rows can share an entry, as the two for open do, so a call that reached
        // nothing would otherwise pass on the row before it.
        reached = nullptr;
        c.call();
        EXPECT_EQ(reached, c.entry) << c.name;
        EXPECT_EQ(arguments, c.arguments) << c.name;
    }
}

}  // namespace
}  // namespace korvel::base::sys
