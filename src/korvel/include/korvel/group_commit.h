// The committer: the open group of a batch's runs whose replies wait for
// one flush. Each run that updates leaves its new log staged (written,
// unflushed), and its billing store with it; when the group closes, the
// store's flush plan covers all of them (one syncfs per file system), then
// each is rotated and renamed as a single update would be, the store right
// after its log, then the plan's second round; the updates are durable then,
// so the runs' locks are let go before their replies are written, in input
// order.
// Nothing is allocated from the first rename to the last reply: a run whose
// update was put in place always gets its reply.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "korvel/run_context.h"
#include "store/flush_plan.h"
#include "store/log_replacement.h"
#include "store/target.h"

namespace korvel {

// Most staged runs in one group; fewer when the descriptor limit asks.
constexpr std::size_t kMostStagedRuns = 256;
// Descriptors kept free for the run being carried out, beside its lock and
// its staged update: its directory, and up to three more for one of its
// steps (an image's directory and temporary, say).
constexpr std::size_t kDescriptorsOfTheRun = 4;
// And for the commit: one file per file system, for syncfs.
constexpr std::size_t kDescriptorsOfACommit = 1;
// Output the waiting replies may hold before the group closes early.
constexpr std::size_t kMostWaitingOutput = std::size_t{16} << 20;

// One run of the group, from its start to its reply.
struct GroupRun {
    int line = 0;
    std::string out;  // its standard output, then its reply
    std::string err;  // its messages, each line given "line N: " when written
    int status = 0;
    bool finished = false;
    base::UniqueFd lock;  // held until its update is durable
    std::optional<store::TargetIdentity> target;
    Speaker speaker;
    bool commit_failed = false;  // a staged update of it failed at the commit
    bool skipped = false;        // a line of another shard: not run, its reply SKIP
    bool messages_lost = false;  // what the commit had to say found no memory
};

struct StagedUpdate {
    store::StagedLog log;
    GroupRun* run = nullptr;
};

struct Committer {
    std::FILE* replies = nullptr;   // the batch's standard output
    std::FILE* messages = nullptr;  // its standard error
    std::string program;
    std::size_t most_staged = kMostStagedRuns;
    std::size_t descriptor_budget = 0;  // for the waiting runs' locks and staged files
    std::vector<std::unique_ptr<GroupRun>> runs;  // in input order
    std::vector<StagedUpdate> staged;
    // The commit's flushes, and the staged logs they cover, their room
    // taken when the committer is made, so a commit allocates nothing.
    store::FlushPlan flushes;
    std::vector<store::StagedLog*> staged_logs;
    GroupRun* current = nullptr;  // the run being carried out
    std::size_t waiting_output = 0;
    bool replies_failed = false;  // the batch's standard output refused a reply
    int replies_error = 0;
};

// A committer for the batch's streams, sized for the kernel's syncfs and for
// the process's descriptor limit, less the descriptors open now and those
// the run being carried out needs.
Committer make_committer(std::FILE* replies, std::FILE* messages, const std::string& program);

// A new run of the group, for input line `line`.
GroupRun& begin_group_run(Committer& c, int line);

// Whether a run of the open group is for `target`.
bool holds_target(const Committer& c, const store::TargetIdentity& target);

// The run has ended with `status`; its reply waits for the group, or is
// written at once when nothing before it waits. The group closes when it
// is full.
void finish_group_run(Committer& c, GroupRun& run, int status);

// Stages the new log `text` of the current run's target, and with it the
// store's new text when `store_text` is given. A run that staged its target
// already has the group committed first, so its backup holds the earlier
// result, as separate runs would leave it; when that commit failed the run
// (its `commit_failed`), nothing is staged and kCannotWrite is given.
// Staging that fails for want of space commits the group, which frees the
// backups its renames replace, and is tried once more. When the descriptors
// left cannot hold even this one update beside the run, it is written as a
// separate run writes it, durable before the run's next command
// (kReplaced).
store::ReplaceOutcome stage_update(Committer& c, const store::Target& target, std::string_view text,
                                   const std::string* store_text, mode_t umask);

// Closes the open group: the flushes, the renames, the replies.
void commit_group(Committer& c);

}  // namespace korvel
