// Writing where a name stands, in process and without root: FIFOs with and
// without a reader, a reader that stops reading (with a short limit, so the
// case costs a fraction of a second), a node swapped for another kind, and
// the rewrite of a regular file with and without other links.
#include "store/write_in_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "korvel_run.h"

namespace korvel::store {

using base::failure_text;
using base::kHasOtherLinks;
using base::kNotRegularFile;
using base::kOwnedByAnotherAccount;
using base::kTimedOut;
using base::Step;
using base::SystemFailure;
using base::UniqueFd;

namespace {

using std::chrono::milliseconds;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// More than any pipe's buffer holds, so a reader must keep reading.
const std::string kLargeData(4 << 20, 'k');

struct Scratch {
    TempDir dir;
    UniqueFd fd{::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    std::string fifo(const std::string& name) const {
        EXPECT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        return name;
    }
    // A reader that is there but reads only when asked.
    UniqueFd reader(const std::string& name) const {
        return UniqueFd(::open(dir.file(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
};

std::string read_all(int fd) {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

void expect_failure(const std::optional<SystemFailure>& f, Step step, int error,
                    const std::string& reason = "") {
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->step, step);
    EXPECT_EQ(f->error, error);
    EXPECT_EQ(f->reason, reason);
}

TEST(WriteInPlace, AFifoWithAReaderGetsEveryByte) {
    Scratch s;
    const std::string name = s.fifo("pipe");
    const UniqueFd reader = s.reader(name);
    ASSERT_GE(reader.fd, 0);
    std::string got;
    // Reads until the writer closes; blocking reads once data flows. A read
    // before the writer opens would find the end at once, so the first
    // data is waited for.
    std::thread drain([&] {
        pollfd p{reader.fd, POLLIN, 0};
        ::poll(&p, 1, -1);
        ::fcntl(reader.fd, F_SETFL, 0);
        got = read_all(reader.fd);
    });
    const std::optional<SystemFailure> failed = write_to_node(s.fd.fd, name, S_IFIFO, kLargeData);
    drain.join();
    EXPECT_FALSE(failed.has_value()) << failure_text(*failed);
    EXPECT_EQ(got.size(), kLargeData.size());
    EXPECT_EQ(got, kLargeData);
}

TEST(WriteInPlace, FailuresOfANode) {
    struct Case {
        const char* why;
        bool reader;        // a reader is there (that never reads)
        mode_t type_given;  // what lstat is said to have found
        std::string data;
        Step step;
        int error;
        std::string reason;
    } const cases[] = {
        {"no reader: fails at once at the open", false, S_IFIFO, "x", Step::kOpen, ENXIO, ""},
        {"a reader that never reads: the write gives up at its limit", true, S_IFIFO, kLargeData,
         Step::kWrite, ETIMEDOUT, kTimedOut},
        {"swapped for another kind since lstat: refused, nothing written", true, S_IFCHR, "x",
         Step::kRule, EINVAL, kNotRegularFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s;
        const std::string name = s.fifo("pipe");
        UniqueFd reader;
        if (c.reader) reader = s.reader(name);
        expect_failure(write_to_node(s.fd.fd, name, c.type_given, c.data, milliseconds(200)),
                       c.step, c.error, c.reason);
        if (c.step == Step::kRule) {
            EXPECT_EQ(read_all(reader.fd), "");
        }
    }
}

// The check on what was opened, behind the one on the name: a FIFO that is
// another account's by the time it is opened is never written. Making one
// needs root.
TEST(WriteInPlace, AnotherAccountsFifoIsNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a FIFO to another account";
    Scratch s;
    const std::string name = s.fifo("pipe");
    ASSERT_EQ(::chown(s.dir.file(name).c_str(), 65534, 65534), 0);
    const UniqueFd reader = s.reader(name);
    expect_failure(write_to_node(s.fd.fd, name, S_IFIFO, "private"), Step::kRule, EACCES,
                   kOwnedByAnotherAccount);
    EXPECT_EQ(read_all(reader.fd), "");
}

TEST(WriteInPlace, RewritingARegularFile) {
    struct Case {
        const char* why;
        bool other_link;  // a second hard link to the file
        bool link;        // a symbolic link stands at the name instead
        std::optional<Step> step;
        int error;
        std::string reason;
        std::string after;  // what the file (or the link's target) holds then
    } const cases[] = {
        {"the file's own: truncated and rewritten", false, false, std::nullopt, 0, "", "new"},
        {"a file with another hard link: refused, unchanged", true, false, Step::kRule, EMLINK,
         kHasOtherLinks, "the earlier, longer text"},
        {"a symbolic link: not followed", false, true, Step::kOpen, ELOOP, "",
         "the earlier, longer text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Scratch s;
        write_file(s.dir.file("file"), "the earlier, longer text");
        struct stat before {};
        ASSERT_EQ(::stat(s.dir.file("file").c_str(), &before), 0);
        if (c.other_link) {
            ASSERT_EQ(::link(s.dir.file("file").c_str(), s.dir.file("other").c_str()), 0);
        }
        const std::string name = c.link ? "link" : "file";
        if (c.link) {
            ASSERT_EQ(::symlink("file", s.dir.file("link").c_str()), 0);
        }
        const std::optional<SystemFailure> failed = rewrite_in_place(s.fd.fd, name, "new");
        if (c.step) {
            expect_failure(failed, *c.step, c.error, c.reason);
        } else {
            EXPECT_FALSE(failed.has_value()) << failure_text(*failed);
        }
        EXPECT_EQ(read_file(s.dir.file("file")), c.after);
        struct stat after {};
        ASSERT_EQ(::stat(s.dir.file("file").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written where it is, never replaced";
    }
}

}  // namespace
}  // namespace korvel::store
