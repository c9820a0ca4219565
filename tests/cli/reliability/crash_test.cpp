// Update runs killed with SIGKILL at random moments, from start-up to after
// the renames. The files left behind tell where each kill landed; whatever
// it was, the next run must load the state before or after that update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"

namespace korvel {
namespace {

using testing::contents;
using testing::file_exists;
using testing::Result;
using testing::run_korvel;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kKillsWanted = 400;
// Cap on the whole loop: a slow (sanitized) build then simply kills fewer.
constexpr auto kTimeBudget = std::chrono::seconds(30);
constexpr unsigned kSeed = 20240611;

// Where a kill landed, read from the files it left.
enum class Phase { kBeforeWrite, kWrite, kRenames, kAfterRenames, kExited, kCount };

const char* const kPhaseNames[] = {"before the write", "during the write", "during the renames",
                                   "after the renames", "exited before the kill"};

struct Files {
    std::optional<std::string> log, old, tmp;
};

Files files_of(const TempDir& dir) {
    return {contents(dir.file("target.log")), contents(dir.file("target.old")),
            contents(dir.file("target.tmp"))};
}

void put_files(const TempDir& dir, const Files& f) {
    const auto put = [&dir](const char* name, const std::optional<std::string>& c) {
        ::unlink(dir.file(name).c_str());
        if (c) testing::write_file(dir.file(name), *c);
    };
    put("target.log", f.log);
    put("target.old", f.old);
    put("target.tmp", f.tmp);
}

// The log the killed update would have written, made by the same update
// run to its end on a copy of the files.
std::string completed_update(const TempDir& ref, const Files& before,
                             const std::vector<std::string>& words) {
    put_files(ref, {before.log, before.old, std::nullopt});
    std::vector<std::string> w = words;
    w[0] = ref.path;
    const Result r = run_korvel(w);
    EXPECT_EQ(r.status, 0) << r.err;
    return contents(ref.file("target.log")).value_or("");
}

// The states a kill may leave, in the order of the update's steps; anything
// else is a lost or damaged log. `after` is the completed update's log.
std::optional<Phase> classify(const Files& before, const Files& now, const std::string& after) {
    const bool untouched = now.log == before.log && now.old == before.old;
    if (untouched) return now.tmp ? Phase::kWrite : Phase::kBeforeWrite;
    if (!now.tmp) {
        if (now.log == after && now.old == before.log) return Phase::kAfterRenames;
        return std::nullopt;
    }
    if (now.log == before.log && !now.old) return Phase::kRenames;  // backup removed
    if (!now.log && now.old == before.log) return Phase::kRenames;  // log moved to backup
    return std::nullopt;
}

// True once the child has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Spins until `ready` holds or the child ends.
template <class Ready>
void spin_until(pid_t pid, Ready ready) {
    while (!ready() && !has_ended(pid)) {
    }
}

// Only warnings a missing log or backup explains may follow a kill.
bool only_expected_warnings(const std::string& err) {
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        const bool ok =
            line.rfind("Korvel WARNING: korvel could not read the primary log file", 0) == 0 ||
            line.rfind("Korvel WARNING: korvel Can't remove target.old", 0) == 0 ||
            line.rfind("Korvel WARNING: korvel Can't rename target.log", 0) == 0;
        if (!ok) return false;
    }
    return true;
}

double median_update_seconds(const TempDir& dir, int64_t& t) {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i, t += testing::kSampleStep) {
        const auto start = Clock::now();
        const Result r = run_korvel(testing::update_words(dir, t));
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

TEST(Crash, KilledUpdatesLeaveTheStateBeforeOrAfter) {
    TempDir dir, ref;
    testing::seed_target(dir);
    int64_t t = testing::kSeedTime + testing::kSampleStep;
    const double run_seconds = median_update_seconds(dir, t);

    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<double> delay(0, 1.2 * run_seconds);
    int counts[static_cast<int>(Phase::kCount)] = {};
    int kills = 0;
    const auto deadline = Clock::now() + kTimeBudget;

    while (kills < kKillsWanted && Clock::now() < deadline && !HasFailure()) {
        ::unlink(dir.file("target.tmp").c_str());  // a stale one would hide where the kill landed
        const Files before = files_of(dir);
        const std::vector<std::string> words = testing::update_words(dir, t);
        const std::string after = completed_update(ref, before, words);

        const pid_t pid = testing::spawn_korvel(words);
        // Uniform delays land in the renames, a window of microseconds, and in
        // the short write too rarely to count on; so most kills wait for a
        // step to show first.
        const std::string log = dir.file("target.log"), old = dir.file("target.old"),
                          tmp = dir.file("target.tmp");
        switch (rng() % 4) {
            case 0: spin_until(pid, [&] { return !file_exists(old); }); break;
            case 1: spin_until(pid, [&] { return !file_exists(log); }); break;
            case 2: {
                const auto write_delay = std::chrono::duration<double>(delay(rng) / 4);
                spin_until(pid, [&] { return file_exists(tmp); });
                std::this_thread::sleep_for(write_delay);
                break;
            }
            default: std::this_thread::sleep_for(std::chrono::duration<double>(delay(rng)));
        }
        ::kill(pid, SIGKILL);
        const int status = testing::wait_child(pid);

        const Files now = files_of(dir);
        std::optional<Phase> phase = classify(before, now, after);
        ASSERT_TRUE(phase) << "kill " << kills << " at sample " << t << " left a state that is "
                           << "neither before nor after the update: log "
                           << (now.log ? "present" : "missing") << ", backup "
                           << (now.old ? "present" : "missing") << ", temporary "
                           << (now.tmp ? "present" : "missing");
        if (status != 128 + SIGKILL) {
            ASSERT_EQ(status, 0);
            ASSERT_EQ(*phase, Phase::kAfterRenames);
            phase = Phase::kExited;
        } else {
            ++kills;
        }
        ++counts[static_cast<int>(*phase)];

        // The next run loads what is there and takes its sample.
        const int64_t next = t + 60;
        const Result r = run_korvel(testing::update_words(dir, next));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(only_expected_warnings(r.err)) << r.err;
        const testing::LogShape shape =
            testing::shape_of(contents(dir.file("target.log")).value_or(""));
        ASSERT_TRUE(shape.well_formed && shape.ordered);
        ASSERT_EQ(shape.line1_time, next) << "the update after a kill was refused";
        t += testing::kSampleStep;
    }

    std::printf("[ crash    ] %d kills (update run %.2f ms):", kills, run_seconds * 1000);
    for (int p = 0; p < static_cast<int>(Phase::kCount); ++p) {
        std::printf(" %d %s%s", counts[p], kPhaseNames[p],
                    p + 1 < static_cast<int>(Phase::kCount) ? "," : "\n");
        RecordProperty(kPhaseNames[p], counts[p]);
    }
    RecordProperty("kills", kills);
    EXPECT_GT(kills, 0);
}

// A log gone missing between the renames (a kill above, or a failed rename)
// leaves the backup as the only copy. The next update must not remove it
// before its new log has taken the log's name: a second kill in that window
// would leave nothing but the temporary file, which no run reads.
TEST(Crash, KilledAgainWhileTheBackupIsTheOnlyCopy) {
    constexpr int kTries = 200;
    TempDir dir;
    int64_t t = testing::kSeedTime + testing::kSampleStep;
    int fresh_starts = 0;
    int kills = 0;
    for (int i = 0; i < kTries; ++i, t += testing::kSampleStep) {
        testing::seed_target(dir);
        ::unlink(dir.file("target.log").c_str());
        ::unlink(dir.file("target.tmp").c_str());
        const pid_t pid = testing::spawn_korvel(testing::update_words(dir, t));
        spin_until(pid, [&] { return !file_exists(dir.file("target.old")); });
        ::kill(pid, SIGKILL);
        if (testing::wait_child(pid) == 128 + SIGKILL) ++kills;
        const Result r = run_korvel({dir.path, "target"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (r.err.find("The backup log file for target was invalid as well") != std::string::npos) {
            ++fresh_starts;
        }
    }
    RecordProperty("kills", kills);
    EXPECT_EQ(fresh_starts, 0) << "of " << kills << " kills, " << fresh_starts
                               << " left neither log nor backup: the history was lost";
}

}  // namespace
}  // namespace korvel
