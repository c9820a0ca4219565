// A batch against what its caller or another account can do to it: a line
// that arrives in pieces, a caller that stops reading the replies, and a
// FILE that another account made, or linked, or that is a FIFO. Each is run
// through the binary; the other account's steps run as nobody (through
// setpriv) when the tests run as root, and skip otherwise.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "program_run.h"

namespace korvel {
namespace {

using testing::ChildSetup;
using testing::read_file;
using testing::Result;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;
// How long a test waits for what the batch should do at once: far past the
// 20 ms a group waits for input, and short of the lock timeout below.
constexpr auto kPromptly = std::chrono::seconds(2);
// The lock timeout of the separate runs beside a batch.
const std::map<std::string, std::string> kShortLockTimeout{{"KORVEL_LOCK_TIMEOUT", "3"}};

void seed(const TempDir& dir, const std::string& name) {
    write_file(dir.file(name + ".log"), testing::seeded_log());
    write_file(dir.file(name + ".old"), testing::seeded_log());
}

// A batch line (or a separate run's words) updating `name` at time t.
std::vector<std::string> update_words(const TempDir& dir, const std::string& name, int64_t t) {
    return {dir.path, name, std::to_string(t), "u", testing::counter_at(t, 1000000),
            testing::counter_at(t, 5000000), "12500000"};
}

std::string line_of(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line + "\n";
}

// Whether line 1 of the target's log holds time t: its update is in place.
bool updated_to(const TempDir& dir, const std::string& name, int64_t t) {
    const std::string log = read_file(dir.file(name + ".log"));
    return log.rfind(std::to_string(t) + " ", 0) == 0;
}

// Whether `done` comes true within `limit`, asked every 2 ms.
bool comes_true(const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void write_all(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A batch whose input is a FIFO of the test's, as standard input or as
// FILE, and the FIFO's other end, which the test writes.
struct FedBatch {
    pid_t pid = -1;
    int producer = -1;
    ChildSetup setup;
};

FedBatch batch_fed_through_a_fifo(const TempDir& scratch, bool as_file) {
    FedBatch b;
    const std::string input = scratch.file("input");
    if (::mkfifo(input.c_str(), 0600) != 0) return b;
    b.setup.out_path = scratch.file("replies");
    b.setup.err_path = scratch.file("messages");
    std::vector<std::string> words{"--batch"};
    if (as_file) {
        words.push_back(input);
    } else {
        b.setup.in_path = input;
    }
    b.pid = testing::spawn_korvel(words, b.setup);
    b.producer = ::open(input.c_str(), O_WRONLY);
    return b;
}

// A producer that writes a line and then half of the next, and pauses: the
// first line's update is put in place, its lock let go and its OK written
// while the half line waits, as the rule of 20 ms without input says.
TEST(BatchHostile, ALineInPiecesHoldsNoGroup) {
    TempDir dir, scratch;
    seed(dir, "t");
    const auto [batch, producer, setup] = batch_fed_through_a_fifo(scratch, false);
    ASSERT_GE(producer, 0);

    write_all(producer, line_of(update_words(dir, "t", kSample)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_all(producer, dir.path + " u ");
    const bool replied =
        comes_true([&] { return read_file(setup.out_path) == "OK\n"; }, kPromptly);
    EXPECT_TRUE(replied) << "the half line held the group";
    EXPECT_TRUE(updated_to(dir, "t", kSample));
    // The lock was let go: a separate run on the target takes it at once.
    const Result separate = testing::run_korvel(update_words(dir, "t", kSample + 300),
                                                kShortLockTimeout);
    EXPECT_EQ(separate.status, 0) << separate.err;

    write_all(producer, std::to_string(kSample) + " u 1 2 100\n");
    ::close(producer);
    EXPECT_EQ(testing::wait_at_most(batch, std::chrono::seconds(30)), 0);
    EXPECT_EQ(read_file(setup.out_path), "OK\nOK\n");
    EXPECT_TRUE(updated_to(dir, "u", kSample));
}

// A caller that stops reading: the replies cannot be written, but the
// updates are durable by then, so their locks are already let go and
// separate runs on those targets go on. Each run exports its history to
// standard output, more than the stream's buffer holds, so the batch is
// held in the middle of its first reply. It ends once the caller reads.
TEST(BatchHostile, ACallerThatStopsReadingHoldsNoLock) {
    TempDir dir, scratch;
    const std::vector<std::string> targets{"t0", "t1", "t2"};
    std::string lines;
    for (const std::string& t : targets) {
        seed(dir, t);
        std::vector<std::string> words = update_words(dir, t, kSample);
        words.insert(words.end(), {"e", "csv", "-"});
        lines += line_of(words);
    }
    write_file(scratch.file("input"), lines);
    // Standard output a pipe already full.
    const std::string replies = scratch.file("replies");
    ASSERT_EQ(::mkfifo(replies.c_str(), 0600), 0);
    const int reader = ::open(replies.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(replies.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    ChildSetup setup;
    setup.out_path = replies;
    setup.err_path = scratch.file("messages");
    const pid_t batch = testing::spawn_korvel({"--batch", scratch.file("input")}, setup);

    const bool all_in_place = comes_true(
        [&] {
            for (const std::string& t : targets) {
                if (!updated_to(dir, t, kSample)) return false;
            }
            return true;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(all_in_place);
    for (const std::string& t : targets) {
        SCOPED_TRACE(t);
        const Result separate = testing::run_korvel(update_words(dir, t, kSample + 300),
                                                    kShortLockTimeout);
        EXPECT_EQ(separate.status, 0) << separate.err;
        EXPECT_TRUE(updated_to(dir, t, kSample + 300));
    }

    // Now the caller reads to the end: the batch writes its replies and ends.
    std::string got;
    const bool ended = comes_true(
        [&] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
            return n == 0;
        },
        std::chrono::seconds(10));
    ::close(reader);
    EXPECT_TRUE(ended);
    EXPECT_EQ(testing::wait_at_most(batch, std::chrono::seconds(10)), 0);
    std::size_t oks = 0;
    for (std::size_t at = got.find("\nOK\n"); at != std::string::npos; at = got.find("\nOK\n", at + 1)) {
        ++oks;
    }
    EXPECT_EQ(oks, targets.size());
    EXPECT_TRUE(got.ends_with("\nOK\n"));
    EXPECT_EQ(read_file(setup.err_path), "");
}

bool running_as_root() { return ::geteuid() == 0; }

// Runs `command` as nobody; false when setpriv cannot.
bool as_nobody(const std::vector<std::string>& command) {
    std::vector<std::string> words{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups"};
    words.insert(words.end(), command.begin(), command.end());
    return testing::run_program(words).status == 0;
}

// What another account may have put at FILE, in a directory every account
// may write: refused with the reason, before any line is read; what root or
// the run's own account put there is run. The refused FIFO has no writer: a
// plain open would wait for one for ever.
TEST(BatchHostile, AFileOfAnotherAccountIsNeverRun) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run the other account as nobody";
    struct Case {
        const char* why;
        std::function<bool(const TempDir&)> plant;  // false: could not be arranged
        std::string reason;                        // "" when the batch runs it
    };
    const Case cases[] = {
        {"a file another account wrote",
         [](const TempDir& d) {
             return as_nobody({"/bin/sh", "-c", "cp \"$0\" \"$1\"", d.file("root-input"),
                               d.file("input")});
         },
         "owned by another account"},
        {"a FIFO another account made, with no writer",
         [](const TempDir& d) { return as_nobody({"/usr/bin/mkfifo", d.file("input")}); },
         "owned by another account"},
        {"a link another account made, to root's own file",
         [](const TempDir& d) { return as_nobody({"/bin/ln", "-s", "root-input", d.file("input")}); },
         "link owned by another account"},
        {"a link of root's own, to root's own file",
         [](const TempDir& d) { return ::symlink("root-input", d.file("input").c_str()) == 0; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, scratch;
        ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
        seed(dir, "t");
        write_file(dir.file("root-input"), line_of(update_words(dir, "t", kSample)));
        if (!c.plant(dir)) GTEST_SKIP() << "setpriv cannot run as nobody here";
        ChildSetup setup;
        setup.out_path = scratch.file("out");
        setup.err_path = scratch.file("err");
        const pid_t batch = testing::spawn_korvel({"--batch", dir.file("input")}, setup);
        const int status = testing::wait_at_most(batch, std::chrono::seconds(10));
        if (c.reason.empty()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(read_file(setup.out_path), "OK\n");
            EXPECT_TRUE(updated_to(dir, "t", kSample));
            continue;
        }
        EXPECT_EQ(status, 1) << "-1: it waited for a writer";
        EXPECT_EQ(read_file(setup.out_path), "");
        EXPECT_EQ(read_file(setup.err_path),
                  "Korvel ERROR: korvel can't read " + dir.file("input") + ": " + c.reason + "\n");
        EXPECT_EQ(read_file(dir.file("t.log")), testing::seeded_log());
    }
}

// A FIFO of the run's own as FILE: opened without waiting for a writer, and
// read as standard input is, so each line's reply comes while the writer
// holds it open, and the batch ends when the writer closes it.
TEST(BatchHostile, AFifoOfItsOwnIsReadAsLinesCome) {
    TempDir dir, scratch;
    seed(dir, "t");
    const auto [batch, producer, setup] = batch_fed_through_a_fifo(scratch, true);
    ASSERT_GE(producer, 0);
    write_all(producer, line_of(update_words(dir, "t", kSample)));
    EXPECT_TRUE(comes_true([&] { return read_file(setup.out_path) == "OK\n"; }, kPromptly));
    write_all(producer, line_of(update_words(dir, "t", kSample + 300)));
    ::close(producer);
    EXPECT_EQ(testing::wait_at_most(batch, std::chrono::seconds(30)), 0);
    EXPECT_EQ(read_file(setup.out_path), "OK\nOK\n");
    EXPECT_EQ(read_file(setup.err_path), "");
    EXPECT_TRUE(updated_to(dir, "t", kSample + 300));
}

}  // namespace
}  // namespace korvel
