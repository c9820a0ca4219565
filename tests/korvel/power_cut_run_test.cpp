// A power cut at every step of whole runs in process: the power cut's
// table records each change and flush a run makes; for every N, a run
// whose power goes after its Nth change is then cut, which leaves what a
// disk keeps (the contents and names flushed before the power went). After
// each: every log loads, whole, as it was or as the run made it; its backup
// loads or is absent; its billing store is as it was or as the run made it,
// and never the run's while its log is not; and every target whose OK was
// written holds its new sample. Runs: one update, one with a billing store,
// B's first store, updates whose rotation takes each of its three ways, and
// a batch's group of three targets.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/reliability/history_fixture.h"
#include "korvel_run.h"
#include "log/billing_file.h"
#include "log/history.h"
#include "log/load.h"
#include "power_cut.h"
#include "run_in_process.h"

namespace korvel {
namespace {

using testing::Call;
using testing::PowerCut;
using testing::RunResult;
using testing::TempDir;

constexpr int64_t kSample = testing::kSeedTime + testing::kSampleStep;

// A target's files as text; nullopt: absent.
struct TargetFiles {
    std::optional<std::string> log, old, bill;
    bool operator==(const TargetFiles&) const = default;
};

TargetFiles files_of(const TempDir& dir, const std::string& name) {
    return {testing::contents(dir.file(name + ".log")), testing::contents(dir.file(name + ".old")),
            testing::contents(dir.file(name + ".bill"))};
}

bool log_loads(const std::string& path) {
    log::Log history;
    std::vector<log::LoadNotice> notices;
    return log::load_file(history, AT_FDCWD, path, notices) == log::FileLoad::kLoaded;
}

bool store_loads(const std::string& path) {
    return log::load_bill(AT_FDCWD, path).status == log::BillLoad::kLoaded;
}

// The replies of a batch, one a line.
std::vector<std::string> replies_of(const std::string& out) {
    std::vector<std::string> replies;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) replies.push_back(line);
    return replies;
}

std::string update_line(const TempDir& dir, const std::string& name) {
    return dir.path + " " + name + " " + std::to_string(kSample) + " u " +
           testing::counter_at(kSample, 1000000) + " " + testing::counter_at(kSample, 5000000) +
           " 12500000";
}

struct Scenario {
    const char* why;
    std::vector<std::string> targets;  // their base names; line k of a batch is targets[k]
    std::map<std::string, std::string> start;
    std::function<void(PowerCut&)> disk;  // what this file system refuses
    std::function<RunResult(const TempDir&)> run;
    bool batch;
};

// Makes the scenario's files in a fresh directory and runs it under a power
// cut, cut after `events` changes (none: the whole run); the files of each
// target after, and the run's result.
struct Outcome {
    std::vector<TargetFiles> files;
    RunResult run;
    std::size_t events = 0;
};

Outcome run_cut(const Scenario& s, std::optional<std::size_t> events) {
    TempDir dir;
    for (const auto& [name, text] : s.start) testing::write_file(dir.file(name), text);
    Outcome o;
    {
        PowerCut disk(dir.path);
        s.disk(disk);
        if (events) disk.cut_after(*events);
        o.run = s.run(dir);
        o.events = disk.events().size();
        disk.cut();
    }
    for (const std::string& t : s.targets) {
        TargetFiles f = files_of(dir, t);
        // Judged here, while the directory is there.
        EXPECT_TRUE(!f.log || log_loads(dir.file(t + ".log"))) << t << ".log does not load";
        EXPECT_TRUE(!f.old || log_loads(dir.file(t + ".old"))) << t << ".old does not load";
        EXPECT_TRUE(!f.bill || store_loads(dir.file(t + ".bill"))) << t << ".bill does not load";
        o.files.push_back(std::move(f));
    }
    return o;
}

TEST(PowerCutRun, EveryCutLeavesEachTargetWholeAndNoStoreAheadOfItsLog) {
    const std::string log = testing::seeded_log();
    const std::vector<std::string> update = {"u", testing::counter_at(kSample, 1000000),
                                             testing::counter_at(kSample, 5000000), "12500000"};
    const auto run_words = [](std::vector<std::string> words) {
        return [words](const TempDir& dir) {
            std::vector<std::string> line = {dir.path};
            line.insert(line.end(), words.begin(), words.end());
            return testing::run_in_process(line);
        };
    };
    std::vector<std::string> update_words = {"target", std::to_string(kSample)};
    update_words.insert(update_words.end(), update.begin(), update.end());
    const auto none = [](PowerCut&) {};
    const Scenario scenarios[] = {
        {"one update, its rotation by exchange", {"target"},
         {{"target.log", log}, {"target.old", log}}, none, run_words(update_words), false},
        {"one update, its rotation by a second link: no exchange here", {"target"},
         {{"target.log", log}, {"target.old", log}},
         [](PowerCut& p) { p.fail_every(Call::kRenameat2, EINVAL); }, run_words(update_words),
         false},
        {"one update, its rotation by renames: neither exchange nor links here", {"target"},
         {{"target.log", log}, {"target.old", log}},
         [](PowerCut& p) {
             p.fail_every(Call::kRenameat2, EINVAL);
             p.fail_every(Call::kLinkat, EPERM);
         },
         run_words(update_words), false},
        {"one update with its billing store", {"target"},
         {{"target.log", log}, {"target.old", log}, {"target.bill", testing::seeded_store()}},
         none, run_words(update_words), false},
        {"B's first store", {"target"}, {{"target.log", log}}, none,
         run_words({"target", std::to_string(testing::kSeedTime), "B"}), false},
        {"a batch's group of three targets, one with a billing store", {"a", "b", "c"},
         {{"a.log", log}, {"a.old", log}, {"a.bill", testing::seeded_store()}, {"b.log", log},
          {"b.old", log}, {"c.log", log}, {"c.old", log}},
         none,
         [](const TempDir& dir) {
             testing::write_file(dir.file("input"), update_line(dir, "a") + "\n" +
                                                        update_line(dir, "b") + "\n" +
                                                        update_line(dir, "c") + "\n");
             return testing::run_batch_in_process(dir.file("input"));
         },
         true},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.why);
        std::vector<TargetFiles> before;
        for (const std::string& t : s.targets) {
            const auto at = [&](const char* suffix) -> std::optional<std::string> {
                const auto found = s.start.find(t + suffix);
                if (found == s.start.end()) return std::nullopt;
                return found->second;
            };
            before.push_back({at(".log"), at(".old"), at(".bill")});
        }
        const Outcome whole = run_cut(s, std::nullopt);
        ASSERT_GT(whole.events, 0u);
        for (std::size_t k = 0; k < s.targets.size(); ++k) {
            ASSERT_NE(whole.files[k], before[k]) << s.targets[k] << ": the run changed nothing";
        }
        for (std::size_t cut = 0; cut <= whole.events; ++cut) {
            SCOPED_TRACE("the power gone after change " + std::to_string(cut) + " of " +
                         std::to_string(whole.events));
            const Outcome o = run_cut(s, cut);
            const std::vector<std::string> replies = replies_of(o.run.out);
            for (std::size_t k = 0; k < s.targets.size(); ++k) {
                SCOPED_TRACE(s.targets[k]);
                const TargetFiles& was = before[k];
                const TargetFiles& made = whole.files[k];
                const TargetFiles& now = o.files[k];
                EXPECT_TRUE(now.log == was.log || now.log == made.log)
                    << "a log neither old nor new";
                EXPECT_TRUE(now.bill == was.bill || now.bill == made.bill)
                    << "a store neither old nor new";
                if (made.bill != was.bill && now.bill == made.bill) {
                    EXPECT_EQ(now.log, made.log) << "the store is ahead of its log";
                }
                if (s.batch && k < replies.size() && replies[k] == "OK") {
                    EXPECT_EQ(now.log, made.log) << "its OK was written, its update lost";
                }
            }
            // Cut after its last change, the run is the whole run.
            if (cut == whole.events) {
                EXPECT_EQ(o.files, whole.files);
                EXPECT_EQ(o.run.out, whole.run.out);
            }
        }
    }
}

}  // namespace
}  // namespace korvel
