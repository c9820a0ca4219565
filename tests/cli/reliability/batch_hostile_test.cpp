// A batch against what its caller can do to it: a line that arrives in
// pieces. Each is run through the binary.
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

// A producer that writes a line and then half of the next, and pauses: the
// first line's update is put in place, its lock let go and its OK written
// while the half line waits, as the rule of 20 ms without input says.
TEST(BatchHostile, ALineInPiecesHoldsNoGroup) {
    TempDir dir, scratch;
    seed(dir, "t");
    const std::string input = scratch.file("input");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    ChildSetup setup;
    setup.in_path = input;  // standard input, a pipe
    setup.out_path = scratch.file("replies");
    setup.err_path = scratch.file("messages");
    const pid_t batch = testing::spawn_korvel({"--batch"}, setup);
    const int producer = ::open(input.c_str(), O_WRONLY);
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

}  // namespace
}  // namespace korvel
