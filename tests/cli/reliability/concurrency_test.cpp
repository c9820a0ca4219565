// Sixteen runs on one target released at the same instant, each with its
// own sample time, in an order unrelated to those times. The lock must make
// them take turns: the log ends at the latest sample, whole and in order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"

namespace korvel {
namespace {

using testing::Result;
using testing::TempDir;

constexpr int kRuns = 16;
constexpr int kRounds = 20;
constexpr unsigned kSeed = 7;

const std::string kGraphWords[] = {"1250000", "1250000", "400", "100", "1", "1",
                                   "0",       "300",     "1",   "4",   "1"};

// An update refused because a later sample came first: expected, harmless,
// and shown by status 2.
const std::string kTimeWarpTail = "ERROR: Let's not do the time warp, again. Logfile unchanged.\n";

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// Run k of a round: three in four update and draw, the rest only draw.
std::vector<std::string> words_of(const TempDir& dir, int64_t t, int k, const std::string& png) {
    std::vector<std::string> w = testing::update_words(dir, t);
    if (k % 4 == 3) w.resize(3);
    w.push_back("p");
    w.push_back(png);
    w.insert(w.end(), std::begin(kGraphWords), std::end(kGraphWords));
    return w;
}

struct LoadReport {
    std::vector<std::string> faults;  // empty when every check held
    int updates_taken = 0;
    int updates_refused = 0;  // the time-warp message: a later sample came first
    int graphs = 0;
};

void check_run(const TempDir& dir, int round, int k, const Result& r, const std::string& png,
               LoadReport& report) {
    const std::string who = "round " + std::to_string(round) + " run " + std::to_string(k);
    const bool refused =
        r.err.size() >= kTimeWarpTail.size() &&
        r.err.compare(r.err.size() - kTimeWarpTail.size(), std::string::npos, kTimeWarpTail) == 0 &&
        std::count(r.err.begin(), r.err.end(), '\n') == 2;
    // A refused update still draws its graph; the status says it was refused.
    if (r.status != (refused ? 2 : 0))
        report.faults.push_back(who + " exited " + std::to_string(r.status) + ": " + r.err);
    if (!r.err.empty() && !refused) report.faults.push_back(who + " said: " + r.err);
    if (k % 4 != 3) ++(refused ? report.updates_refused : report.updates_taken);
    if (std::count(r.out.begin(), r.out.end(), '\n') != 8)
        report.faults.push_back(who + " printed: " + r.out);
    const std::string image = testing::read_file(dir.file(png));
    if (image.compare(0, 8, kPngSignature, 8) == 0) {
        ++report.graphs;
    } else {
        report.faults.push_back(who + " wrote no PNG");
    }
}

// The log after a round: whole, in order, ending at the round's latest sample.
void check_log(const TempDir& dir, int round, int64_t latest, LoadReport& report) {
    const std::string who = "after round " + std::to_string(round) + ": ";
    const testing::LogShape s = testing::shape_of(testing::read_file(dir.file("target.log")));
    const std::vector<std::string> sample = testing::update_words(dir, latest);
    const std::string line1 = std::to_string(latest) + " " + sample[4] + " " + sample[5];
    if (!s.well_formed) report.faults.push_back(who + "the log is not well formed");
    if (!s.ordered) report.faults.push_back(who + "the rows are out of order");
    if (s.line1 != line1)
        report.faults.push_back(who + "line 1 is \"" + s.line1 + "\", not \"" + line1 + "\"");
    if (s.newest_row_time != latest)
        report.faults.push_back(who + "the newest row is not the latest sample");
    if (s.rows < 2532 || s.rows > 2536)
        report.faults.push_back(who + std::to_string(s.rows) + " rows");
    const Result load = testing::run_korvel({dir.path, "target"});
    if (load.status != 0 || !load.err.empty())
        report.faults.push_back(who + "loading says: " + load.err);
}

// Rounds of kRuns runs released together by closing one pipe; the sample
// times of a round are shuffled against the order of starting.
LoadReport run_load(const TempDir& dir, const std::string& binary = "") {
    LoadReport report;
    std::mt19937 rng(kSeed);
    int64_t base = testing::kSeedTime;
    for (int round = 0; round < kRounds; ++round, base += kRuns * testing::kSampleStep) {
        std::vector<int> slot(kRuns);
        std::iota(slot.begin(), slot.end(), 1);
        std::shuffle(slot.begin(), slot.end(), rng);

        int gun[2];
        if (::pipe(gun) != 0) throw std::runtime_error("pipe failed");
        std::vector<TempDir> outputs(kRuns);
        std::vector<pid_t> pids;
        int64_t latest = 0;
        for (int k = 0; k < kRuns; ++k) {
            // A graph of a time past the newest row reads ahead of the data
            // (and says so), so draw-only runs take times before the seed.
            const int64_t offset = slot[static_cast<size_t>(k)] * testing::kSampleStep;
            const int64_t t = k % 4 != 3 ? base + offset : testing::kSeedTime - offset;
            if (k % 4 != 3) latest = std::max(latest, t);
            testing::ChildSetup setup;
            setup.binary = binary;
            setup.start_gun[0] = gun[0];
            setup.start_gun[1] = gun[1];
            setup.out_path = outputs[static_cast<size_t>(k)].file("out");
            setup.err_path = outputs[static_cast<size_t>(k)].file("err");
            const std::string png = "graph-" + std::to_string(k) + ".png";
            ::unlink(dir.file(png).c_str());
            pids.push_back(testing::spawn_korvel(words_of(dir, t, k, png), setup));
        }
        ::close(gun[0]);
        ::close(gun[1]);
        for (int k = 0; k < kRuns; ++k) {
            Result r;
            r.status = testing::wait_child(pids[static_cast<size_t>(k)]);
            r.out = testing::read_file(outputs[static_cast<size_t>(k)].file("out"));
            r.err = testing::read_file(outputs[static_cast<size_t>(k)].file("err"));
            check_run(dir, round, k, r, "graph-" + std::to_string(k) + ".png", report);
        }
        check_log(dir, round, latest, report);
    }
    return report;
}

void print_report(const char* title, const LoadReport& r) {
    std::printf(
        "[ load     ] %s: %d runs, %d updates taken, %d refused as older, %d graphs, %zu faults\n",
        title, kRounds * kRuns, r.updates_taken, r.updates_refused, r.graphs, r.faults.size());
    for (std::size_t i = 0; i < r.faults.size() && i < 10; ++i)
        std::printf("    %s\n", r.faults[i].c_str());
}

TEST(Concurrency, SixteenRunsAtOnceTakeTurns) {
    TempDir dir;
    testing::seed_target(dir);
    const LoadReport report = run_load(dir);
    print_report("with the lock", report);
    RecordProperty("runs", kRounds * kRuns);
    RecordProperty("updates_taken", report.updates_taken);
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    EXPECT_EQ(report.graphs, kRounds * kRuns);
}

// The same load through a build of the tool that skips the lock: the checks
// above must then find faults, or they could not see a race at all.
TEST(Concurrency, WithoutTheLockTheSameLoadFails) {
    TempDir dir;
    testing::seed_target(dir);
    const LoadReport report = run_load(dir, KORVEL_WITHOUT_LOCK_BINARY);
    print_report("without the lock", report);
    EXPECT_FALSE(report.faults.empty()) << "sixteen unlocked runs at once never met";
}

}  // namespace
}  // namespace korvel
