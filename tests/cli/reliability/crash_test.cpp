// Update runs killed with SIGKILL at random moments, from start-up to after
// the rotation, and killed or failed at every step of it in turn. The files
// left behind tell where each kill landed; whatever it was, the log is
// whole, old or new, the backup whole or (only where the file system allows
// no better) absent, and the next run loads the state before or after that
// update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "traced_run.h"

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

// Where a kill landed, read from the files it left: before the rotation,
// between the new log's exchange with the log and the old log's rename over
// the backup, or after.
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
    if (now.log != after) return std::nullopt;
    if (!now.tmp && now.old == before.log) return Phase::kAfterRenames;
    // Exchanged: the old log waits at the temporary's name.
    if (now.tmp == before.log && now.old == before.old) return Phase::kRenames;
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

// The inode at `path`, or 0.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// Names a run leaves that no run may: the temporary, or a fresh name.
std::vector<std::string> leftovers(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = e.path().filename();
        if (name == "target.tmp" || name.rfind(".korvel-", 0) == 0) names.push_back(name);
    }
    return names;
}

// The run after a kill loads what is there, takes its sample at `next`, and
// leaves nothing behind: no temporary, no second name of the log.
void next_update_goes_on(const TempDir& dir, int64_t next) {
    const Result r = run_korvel(testing::update_words(dir, next));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(only_expected_warnings(r.err)) << r.err;
    const testing::LogShape shape =
        testing::shape_of(contents(dir.file("target.log")).value_or(""));
    ASSERT_TRUE(shape.well_formed && shape.ordered);
    ASSERT_EQ(shape.line1_time, next) << "the update after a kill was refused";
    ASSERT_EQ(leftovers(dir), std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("target.log").c_str(), &st), 0);
    ASSERT_EQ(st.st_nlink, 1u) << "the log has another name";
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
        const std::string log = dir.file("target.log"), tmp = dir.file("target.tmp");
        const ino_t log_inode = inode_of(log);
        switch (rng() % 4) {
            case 0: spin_until(pid, [&] { return file_exists(tmp); }); break;
            case 1: spin_until(pid, [&] { return inode_of(log) != log_inode; }); break;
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

        next_update_goes_on(dir, t + 60);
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

// A log gone missing (a kill between an older version's renames, or an
// operator's mistake) leaves the backup as the only copy. The next update
// must not remove it before its new log has taken the log's name: a second
// kill in that window would leave nothing but the temporary file, which no
// run reads.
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
        spin_until(pid, [&] { return file_exists(dir.file("target.tmp")); });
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


// ---------------------------------------------------------------------------
// Every step of an update killed, and failed, in turn: strace kills the run
// at the Nth call of each kind it makes, or fails that call with EIO, for
// N = 1, 2, ... until the run no longer reaches it. Each of the rotation's
// three ways is taken: the later ones by refusing the calls of the ways
// before them, as a file system without them does.

struct Way {
    const char* name;
    std::vector<std::string> refusals;  // strace options: the calls of the ways before refused
    std::string refused_calls;          // those calls, traced so the refusals apply
    bool frees_names;                   // the last way frees each name for an instant
};

const Way kWays[] = {
    {"exchange", {}, "", false},
    {"link", {"-e", "inject=renameat2:error=EINVAL"}, "renameat2", false},
    {"renames", {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EPERM"},
     "renameat2,linkat", true},
};

// The calls an update makes to read, write, flush and put its files.
const char* const kCalls[] = {"openat",   "newfstatat", "write",  "fsync",
                              "close",    "unlinkat",   "linkat", "renameat2", "renameat"};

// Whether the trace line is a call of `call` that strace failed on purpose.
bool injected(const std::string& line, const std::string& call) {
    const std::size_t at = line.find(call + "(");
    const bool is_call = at != std::string::npos && (at == 0 || line[at - 1] == ' ');
    return is_call && line.find("(INJECTED)") != std::string::npos;
}

TEST(Crash, EveryStepKilledOrFailedLeavesAWholeLog) {
    TempDir dir, ref, scratch;
    testing::seed_target(dir);
    const int64_t t = testing::kSeedTime + testing::kSampleStep;
    // Log and backup differ, so that each file's state tells where a run stopped.
    ASSERT_EQ(run_korvel(testing::update_words(dir, t - 60)).status, 0);
    const Files before = files_of(dir);
    ASSERT_NE(before.log, before.old);
    const std::vector<std::string> words = testing::update_words(dir, t);
    const std::string after = completed_update(ref, before, words);
    int kills = 0, failures = 0;
    for (const Way& way : kWays) {
        for (const std::string call : kCalls) {
            if (way.refused_calls.find(call) != std::string::npos) continue;
            for (const std::string action : {"signal=KILL", "error=EIO"}) {
                const bool kill = action == "signal=KILL";
                for (int n = 1;; ++n) {
                    SCOPED_TRACE(std::string(way.name) + ": " + call + " #" + std::to_string(n) +
                                 (kill ? " killed" : " failed"));
                    put_files(dir, before);
                    std::vector<std::string> options = way.refusals;
                    options.push_back("-e");
                    options.push_back("inject=" + call + ":" + action + ":when=" + std::to_string(n));
                    const std::string traced_calls =
                        call + (way.refused_calls.empty() ? "" : "," + way.refused_calls);
                    const auto run = testing::run_traced(words, traced_calls, options, scratch);
                    if (!run) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
                    const int status = run->result.status;
                    const bool fired = kill ? status == 128 + SIGKILL
                                            : std::any_of(run->trace.begin(), run->trace.end(),
                                                          [&](const std::string& l) {
                                                              return injected(l, call);
                                                          });
                    if (!fired) {
                        ASSERT_EQ(status, 0) << run->result.err;
                        break;
                    }
                    // A dynamically linked build (the sanitizers') fails in
                    // the loader before any of its own calls: nothing is
                    // touched, and there is no step of the update to judge.
                    if (run->result.err.find("error while loading shared libraries") !=
                        std::string::npos) {
                        ASSERT_EQ(files_of(dir).log, before.log);
                        continue;
                    }
                    ++(kill ? kills : failures);
                    const Files now = files_of(dir);
                    const bool log_whole = now.log == before.log || now.log == after;
                    const bool old_whole = now.old == before.old || now.old == before.log;
                    const bool log_gone_to_backup = !now.log && now.old == before.log;
                    ASSERT_TRUE(log_whole || (way.frees_names && log_gone_to_backup))
                        << "the log is " << (now.log ? "neither the old nor the new" : "missing");
                    ASSERT_TRUE(old_whole || (way.frees_names && !now.old))
                        << "the backup is " << (now.old ? "not whole" : "missing");
                    if (!kill) {
                        ASSERT_TRUE(status == 0 || status == 1) << status << run->result.err;
                        // A failed run recorded nothing; a run that succeeded, its update.
                        if (status == 0) {
                            ASSERT_EQ(now.log, after) << run->result.err;
                        } else if (!way.frees_names) {
                            ASSERT_EQ(now.log, before.log) << run->result.err;
                        }
                    }

                    next_update_goes_on(dir, t + 60);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    std::printf("[ crash    ] every step: %d kills, %d failed calls\n", kills, failures);
    RecordProperty("step_kills", kills);
    RecordProperty("step_failures", failures);
    EXPECT_GT(kills, 0);
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace korvel
