// The group's flushes through the table of system calls: which staged logs
// each failed flush fails, by whole file systems and each file and
// directory on its own, and a kernel without syncfs. Three targets in two
// directories on one file system: one/a with a billing store, one/b, two/c.
#include "store/flush_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "korvel_run.h"
#include "power_cut.h"
#include "target_here.h"

namespace korvel::store {
namespace {

using testing::Call;
using testing::PowerCut;
using testing::TempDir;

const char* const kTargets[] = {"one/a", "one/b", "two/c"};

std::vector<bool> which(const std::vector<std::optional<base::SystemFailure>>& failures) {
    std::vector<bool> failed;
    for (const auto& f : failures) failed.push_back(f.has_value());
    return failed;
}

TEST(FlushPlan, EachFailureFailsTheLogsItCovered) {
    struct Case {
        const char* why;
        bool whole_file_systems;
        std::function<void(PowerCut&)> disk;
        std::vector<bool> failed, store_failed, renames_failed;
        bool whole_after;
    } const cases[] = {
        {"by syncfs, every flush passing", true, [](PowerCut&) {}, {false, false, false},
         {false, false, false}, {false, false, false}, true},
        {"a syncfs that fails fails every log on its file system", true,
         [](PowerCut& p) { p.fail_nth(Call::kSyncfs, 1, EIO); }, {true, true, true},
         {false, false, false}, {false, false, false}, true},
        {"no syncfs in the kernel: each file on its own, from then on", true,
         [](PowerCut& p) { p.fail_nth(Call::kSyncfs, 1, ENOSYS); }, {false, false, false},
         {false, false, false}, {false, false, false}, false},
        // On their own, the flushes go a's log, a's store, b's log, c's log.
        {"on its own, b's flush fails b alone", false,
         [](PowerCut& p) { p.fail_nth(Call::kFdatasync, 3, EIO); }, {false, true, false},
         {false, false, false}, {false, false, false}, false},
        {"on its own, a store's flush fails the store alone", false,
         [](PowerCut& p) { p.fail_nth(Call::kFdatasync, 2, EIO); }, {false, false, false},
         {true, false, false}, {false, false, false}, false},
        {"the renames by syncfs: its failure fails every renamed log", true,
         [](PowerCut& p) { p.fail_nth(Call::kSyncfs, 2, EIO); }, {false, false, false},
         {false, false, false}, {true, true, true}, true},
        {"the renames on their own: a directory's flush fails the logs renamed in it", false,
         [](PowerCut& p) { p.fail_nth(Call::kFsync, 1, EIO); }, {false, false, false},
         {false, false, false}, {true, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("one").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.file("two").c_str(), 0755), 0);
        std::vector<StagedLog> staged(std::size(kTargets));
        std::vector<StagedLog*> logs;
        for (std::size_t i = 0; i < staged.size(); ++i) {
            const Target target = testing::target_here(dir.file(kTargets[i]));
            ASSERT_EQ(stage_log(target, "2 new\n", 022, staged[i]).status, ReplaceOutcome::kStaged);
            if (i == 0) {
                ASSERT_EQ(stage_store(target, staged[i], "store\n", 022).status,
                          StoreOutcome::kStaged);
            }
            logs.push_back(&staged[i]);
        }
        PowerCut disk(dir.path);
        c.disk(disk);
        FlushPlan plan = make_flush_plan(logs.size());
        plan.whole_file_systems = c.whole_file_systems;

        flush_staged(plan, logs);
        EXPECT_EQ(which(plan.failed), c.failed);
        EXPECT_EQ(which(plan.store_failed), c.store_failed);
        EXPECT_EQ(plan.whole_file_systems, c.whole_after);
        for (std::size_t i = 0; i < logs.size(); ++i) {
            if (plan.failed[i]) {
                discard_staged_log(*logs[i]);
                continue;
            }
            EXPECT_EQ(commit_staged_log(*logs[i]).status, ReplaceOutcome::kReplaced);
            note_renamed(plan, i);
        }
        flush_renames(plan, logs);
        EXPECT_EQ(which(plan.renames_failed), c.renames_failed);
        EXPECT_TRUE(plan.systems.empty());
        // A store whose flush failed was never renamed, and is gone.
        EXPECT_EQ(testing::file_exists(dir.file("one/a.bill")), !c.store_failed[0] && !c.failed[0]);
        EXPECT_FALSE(testing::file_exists(dir.file("one/a.bill.tmp")));
        // A log whose flush failed was never renamed either: none stood there.
        for (std::size_t i = 0; i < logs.size(); ++i) {
            EXPECT_EQ(testing::file_exists(dir.file(kTargets[i] + std::string(".log"))),
                      !c.failed[i])
                << kTargets[i];
        }
    }
}

}  // namespace
}  // namespace korvel::store
