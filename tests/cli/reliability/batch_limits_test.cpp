// A batch short of what separate runs would have had enough of: address
// space, while the group's outputs wait for their replies, and disk space,
// while the group holds its staged logs. A run whose update was put in place
// always gets its reply, and a line fails for want of space only when the
// space the group held would not have helped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "history_fixture.h"
#include "korvel_run.h"
#include "private_tmpfs.h"
#include "sanitizer.h"

namespace korvel {
namespace {

using testing::ChildSetup;
using testing::read_file;
using testing::Result;
using testing::TempDir;
using testing::write_file;

constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;

std::string name_of(int k) { return "t" + std::to_string(k); }

// Each target's update at kSample, with `after` after it.
std::string update_lines(const std::string& dir, int targets, const std::string& after) {
    std::string lines;
    for (int k = 0; k < targets; ++k) {
        lines += dir + " " + name_of(k) + " " + std::to_string(kSample) + " u " +
                 testing::counter_at(kSample, 1000000) + " " +
                 testing::counter_at(kSample, 5000000) + " 12500000" + after + "\n";
    }
    return lines;
}

void seed(const std::string& dir, int targets) {
    for (int k = 0; k < targets; ++k) {
        write_file(dir + "/" + name_of(k) + ".log", testing::seeded_log());
        write_file(dir + "/" + name_of(k) + ".old", testing::seeded_log());
    }
}

bool updated(const std::string& dir, int k) {
    return read_file(dir + "/" + name_of(k) + ".log").rfind(std::to_string(kSample) + " ", 0) == 0;
}

// The replies among a batch's output: its lines that are "OK" or "ERROR N"
// (an export's CSV lines hold commas).
std::vector<std::string> replies_in(const std::string& out) {
    std::vector<std::string> replies;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l == "OK" || l.rfind("ERROR ", 0) == 0) replies.push_back(l);
    }
    return replies;
}

// Address spaces from one too small to start the batch to one that holds it
// all: each run exports its history to standard output, which waits in
// memory for the group's replies. Wherever an update was put in place, every
// line gets its reply, an OK only for an update in place, and the batch
// reads its input to the end.
TEST(BatchLimits, EveryCommittedRunGetsItsReplyInAnyAddressSpace) {
#ifdef KORVEL_ASAN
    GTEST_SKIP() << "AddressSanitizer needs far more address space than this limits";
#endif
    constexpr int kTargets = 16;
    int limits_with_updates = 0;
    for (rlim_t kib = 2048; kib <= 4096; kib += 16) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        TempDir dir, scratch;
        seed(dir.path, kTargets);
        write_file(scratch.file("input"), update_lines(dir.path, kTargets, " e csv -"));
        ChildSetup setup;
        setup.address_space_limit = kib * 1024;
        const Result r = testing::run_child({"--batch", scratch.file("input")}, setup, scratch);
        int in_place = 0;
        for (int k = 0; k < kTargets; ++k) in_place += updated(dir.path, k) ? 1 : 0;
        if (in_place == 0) continue;
        ++limits_with_updates;
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> replies = replies_in(r.out);
        ASSERT_EQ(replies.size(), static_cast<std::size_t>(kTargets));
        for (int k = 0; k < kTargets; ++k) {
            if (replies[static_cast<std::size_t>(k)] == "OK") {
                EXPECT_TRUE(updated(dir.path, k)) << k;
            }
        }
        std::istringstream err(r.err);
        for (std::string l; std::getline(err, l);) EXPECT_EQ(l.rfind("line ", 0), 0u) << l;
    }
    EXPECT_GT(limits_with_updates, 0) << "no address space let an update through";
}

// On a small file system with 100 KiB left, the group's staged logs fill it:
// a line whose staging finds no space first commits the group, whose
// renames free the backups they replace, and stages again. Every line then
// updates its target, as separate runs would.
TEST(BatchLimits, AFullDiskCommitsTheGroupAndStagesAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    constexpr int kTargets = 30;
    TempDir dir, scratch;
    const std::string fs = dir.file("fs");
    ASSERT_EQ(::mkdir(fs.c_str(), 0755), 0);
    const std::size_t logs = 2 * kTargets * testing::seeded_log().size();
    if (const std::string why_not = testing::private_tmpfs(fs, logs + (1 << 20)); !why_not.empty()) {
        GTEST_SKIP() << "no small tmpfs: " << why_not;
    }
    seed(fs, kTargets);
    testing::fill_leaving(dir, "fs", 100 * 1024);
    write_file(scratch.file("input"), update_lines(fs, kTargets, ""));
    const Result r = testing::run_child({"--batch", scratch.file("input")}, ChildSetup{}, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string all_ok;
    for (int k = 0; k < kTargets; ++k) all_ok += "OK\n";
    EXPECT_EQ(r.out, all_ok);
    for (int k = 0; k < kTargets; ++k) {
        SCOPED_TRACE(name_of(k));
        EXPECT_TRUE(updated(fs, k));
        EXPECT_EQ(read_file(fs + "/" + name_of(k) + ".old"), testing::seeded_log());
        EXPECT_FALSE(testing::file_exists(fs + "/" + name_of(k) + ".tmp"));
    }
}

}  // namespace
}  // namespace korvel
