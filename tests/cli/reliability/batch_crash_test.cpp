// Batches killed with SIGKILL at random instants: each target must be found
// as it was before its run or as it is after it, loadable, and every target
// whose OK was written after it. A batch whose every flush fails is run in
// process (tests/korvel/failing_flush_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"

namespace korvel {
namespace {

using testing::contents;
using testing::read_file;
using testing::Result;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 200;
constexpr int kTargets = 12;
// Cap on the whole loop: a slow (sanitized) build then simply kills fewer.
constexpr auto kTimeBudget = std::chrono::seconds(40);
constexpr unsigned kSeed = 20251226;

std::string name_of(int k) { return "t" + std::to_string(k); }

// The line of each reply: the target it updates, or -1 for the line that
// reads the first target again halfway, which closes the group there, so
// some kills land after replies were written.
std::vector<int> line_targets() {
    std::vector<int> lines;
    for (int k = 0; k < kTargets; ++k) {
        if (k == kTargets / 2) lines.push_back(-1);
        lines.push_back(k);
    }
    return lines;
}

// One update line per target, at time t.
std::string batch_input(const TempDir& dir, int64_t t) {
    std::string input;
    for (const int k : line_targets()) {
        if (k < 0) {
            input += dir.path + " " + name_of(0) + " " + std::to_string(t) + "\n";
            continue;
        }
        input += dir.path + " " + name_of(k) + " " + std::to_string(t) + " u " +
                 testing::counter_at(t, 1000000 + k) + " " + testing::counter_at(t, 5000000) +
                 " 12500000\n";
    }
    return input;
}

struct State {
    std::optional<std::string> log, old;
};

State state_of(const TempDir& dir, int k) {
    return {contents(dir.file(name_of(k) + ".log")), contents(dir.file(name_of(k) + ".old"))};
}

void put(const TempDir& dir, int k, const State& s) {
    for (const auto& [suffix, text] : {std::pair{".log", s.log}, std::pair{".old", s.old}}) {
        const std::string file = dir.file(name_of(k) + suffix);
        ::unlink(file.c_str());
        if (text) write_file(file, *text);
    }
    ::unlink(dir.file(name_of(k) + ".tmp").c_str());
}

TEST(BatchCrash, KilledBatchesLeaveEachTargetBeforeOrAfter) {
    TempDir dir, ref;
    for (int k = 0; k < kTargets; ++k) {
        put(dir, k, {testing::seeded_log(), testing::seeded_log()});
    }
    std::mt19937 rng(kSeed);
    int64_t t = testing::kSeedTime;
    int kills = 0, finished = 0, oks_seen = 0;
    const auto deadline = Clock::now() + kTimeBudget;
    double run_seconds = 0.05;
    while (kills < kKills && Clock::now() < deadline && !HasFailure()) {
        t += testing::kSampleStep;
        std::vector<State> before(kTargets), after(kTargets);
        for (int k = 0; k < kTargets; ++k) {
            before[k] = state_of(dir, k);
            put(ref, k, before[k]);
        }
        write_file(ref.file("input"), batch_input(ref, t));
        const auto started = Clock::now();
        const Result done = testing::run_korvel({"--batch", ref.file("input")});
        run_seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ASSERT_EQ(done.status, 0) << done.err;
        for (int k = 0; k < kTargets; ++k) after[k] = state_of(ref, k);

        write_file(dir.file("input"), batch_input(dir, t));
        testing::ChildSetup setup;
        setup.out_path = dir.file("replies");
        // A child killed before it opens the file must not leave the last one's.
        write_file(setup.out_path, "");
        const pid_t pid = testing::spawn_korvel({"--batch", dir.file("input")}, setup);
        std::uniform_real_distribution<double> delay(0, run_seconds);
        std::this_thread::sleep_for(std::chrono::duration<double>(delay(rng)));
        ::kill(pid, SIGKILL);
        const int status = testing::wait_child(pid);
        if (status == 128 + SIGKILL) {
            ++kills;
        } else {
            ASSERT_EQ(status, 0);
            ++finished;
        }
        const std::string replies = read_file(dir.file("replies"));
        std::size_t oks = 0;  // "OK\n" each, in input order
        while (replies.compare(3 * oks, 3, "OK\n") == 0) ++oks;
        ASSERT_EQ(3 * oks, replies.size()) << replies;
        oks_seen += static_cast<int>(oks);
        std::vector<bool> replied(kTargets, false);
        for (std::size_t i = 0; i < oks; ++i) {
            if (line_targets()[i] >= 0) replied[static_cast<std::size_t>(line_targets()[i])] = true;
        }
        for (int k = 0; k < kTargets; ++k) {
            const State now = state_of(dir, k);
            // A log gone between the renames leaves the backup, which is the
            // state before. Killed between the new log's exchange with the
            // log and the old one's rename over the backup, the log is the
            // new one and the backup the one before.
            const bool is_before = now.log ? now.log == before[k].log
                                           : now.old == before[k].log;
            const bool is_after = now.log == after[k].log && now.old == after[k].old;
            const bool is_between = now.log == after[k].log && now.old == before[k].old;
            ASSERT_TRUE(is_before || is_after || is_between)
                << "target " << k << " after kill " << kills << ": neither before nor after";
            if (replied[static_cast<std::size_t>(k)]) {
                ASSERT_TRUE(is_after) << "target " << k << " has its OK but not its update";
            }
            // Whatever it is, the next run loads it and goes on from it.
            if (!is_after) put(dir, k, after[k]);
        }
    }
    RecordProperty("kills", kills);
    std::printf("[ batch    ] %d kills, %d batches ended first, %d replies seen\n", kills,
                finished, oks_seen);
    EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace korvel
