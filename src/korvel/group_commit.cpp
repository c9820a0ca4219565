// Nothing is renamed before a flush that covers it has succeeded, and no
// reply is written before the second flush: an OK always means the update
// is on disk. A flush that fails fails exactly the updates it covered (its
// file system's, or with the fallback each file's and directory's), and is
// never tried again: the kernel may have dropped the pages it could not
// write, so a second try could pass without the data. The commit works in
// room taken beforehand and the replies are written straight from the
// runs' own text: past the first rename, running out of memory can cost a
// message, never a reply.
#include "korvel/group_commit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/sys.h"
#include "korvel/report.h"

namespace korvel {

namespace {

// Each waiting run holds its lock; a staged one its directory and temporary.
constexpr std::size_t kDescriptorsPerStagedRun = 3;
// And one more for its billing store's temporary, when it keeps a store.
constexpr std::size_t kMostDescriptorsPerStagedRun = kDescriptorsPerStagedRun + 1;
// The descriptors open when the batch starts are counted below this: past
// it, the group's own cap binds long before the descriptor limit does.
constexpr std::size_t kDescriptorsCounted = 2 * kMostStagedRuns * kMostDescriptorsPerStagedRun;

// What the commit says of a run goes into its messages. Should memory run
// out for them, the run still gets its reply, and the shortage is said in
// their place.
template <typename Say>
void tell(GroupRun& run, Say say) {
    try {
        Output err{nullptr, &run.err};
        say(err);
    } catch (const std::bad_alloc&) {
        run.messages_lost = true;
    }
}

// A run that already ended has its status changed; one still being
// carried out ends with it (finish_group_run).
void mark_commit_failed(GroupRun& run) {
    run.commit_failed = true;
    if (run.finished) run.status = kStatusFailed;
}

void fail_run(GroupRun& run, const base::SystemFailure& failure) {
    mark_commit_failed(run);
    tell(run, [&](Output& err) {
        store::ReplaceOutcome failed;
        failed.status = store::ReplaceOutcome::kCannotWrite;
        failed.failure = failure;
        report_commit(err, run.speaker, failed);
    });
}

std::size_t descriptors_held(const Committer& c) {
    std::size_t held = 0;
    for (const StagedUpdate& u : c.staged) held += u.log.store.file.fd >= 0 ? 3 : 2;
    for (const auto& run : c.runs) held += run->lock.fd >= 0 ? 1 : 0;
    return held;
}

// Whether one more staged run's descriptors fit beside the group's.
bool room_for_one_more(const Committer& c) {
    return descriptors_held(c) + kMostDescriptorsPerStagedRun <= c.descriptor_budget;
}

bool group_full(const Committer& c) {
    return c.staged.size() >= c.most_staged || !room_for_one_more(c) ||
           c.waiting_output > kMostWaitingOutput;
}

// The finished runs at the front, whose updates are all durable: their
// locks go first, so a reader slow to take the replies holds up no other
// process; then each run's messages, unbuffered, and its reply, so a
// reader of both streams meets a run's messages before its reply.
void write_replies(Committer& c) {
    std::size_t done = 0;
    while (done < c.runs.size() && c.runs[done]->finished) ++done;
    if (done == 0) return;
    for (std::size_t i = 0; i < done; ++i) c.runs[i]->lock.reset();
    for (std::size_t i = 0; i < done; ++i) {
        const GroupRun& run = *c.runs[i];
        report_run_messages(c.messages, run.line, run.err, run.messages_lost);
        if (!c.replies_failed) {
            std::fwrite(run.out.data(), 1, run.out.size(), c.replies);
            report_reply(c.replies, run.status, run.skipped);
        }
    }
    c.runs.erase(c.runs.begin(), c.runs.begin() + static_cast<std::ptrdiff_t>(done));
    c.waiting_output = 0;
    for (const auto& run : c.runs) c.waiting_output += run->out.size() + run->err.size();
    if (!c.replies_failed && (std::fflush(c.replies) != 0 || std::ferror(c.replies))) {
        c.replies_failed = true;
        c.replies_error = errno;
    }
}

// The rotation and renames of one staged update whose flush succeeded.
void put_in_place(Committer& c, std::size_t i) {
    StagedUpdate& u = c.staged[i];
    GroupRun& run = *u.run;
    bool renamed = false;
    try {
        const store::ReplaceOutcome committed = store::commit_staged_log(u.log);
        tell(run, [&](Output& err) { report_commit(err, run.speaker, committed); });
        renamed = committed.status == store::ReplaceOutcome::kReplaced;
        if (!renamed) mark_commit_failed(run);
    } catch (const std::bad_alloc&) {
        // The log writer ran out of memory on the way: whether the new log
        // took its name is not known, so the run fails, and the second
        // flush covers it all the same.
        run.messages_lost = true;
        mark_commit_failed(run);
        renamed = true;
    }
    if (renamed) store::note_renamed(c.flushes, i);
}

// A store whose own flush failed is not renamed; its run is told so.
void tell_store_lost(GroupRun& run, const store::StagedLog& staged,
                     const base::SystemFailure& failure) {
    tell(run, [&](Output& err) {
        store::StoreOutcome lost;
        lost.status = store::StoreOutcome::kNotReplaced;
        lost.file = staged.store.shown_tmp;
        lost.failure = failure;
        report_store_commit(err, run.speaker, lost);
    });
}

// The plan's two rounds of flushes around the renames; each failure fails
// the runs whose updates it covered.
void flush_and_rename(Committer& c) {
    store::FlushPlan& plan = c.flushes;
    c.staged_logs.clear();
    for (StagedUpdate& u : c.staged) c.staged_logs.push_back(&u.log);
    store::flush_staged(plan, c.staged_logs);
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        if (plan.store_failed[i]) {
            tell_store_lost(*c.staged[i].run, c.staged[i].log, *plan.store_failed[i]);
        }
    }
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        StagedUpdate& u = c.staged[i];
        if (plan.failed[i]) {
            store::discard_staged_log(u.log);
            fail_run(*u.run, *plan.failed[i]);
            continue;
        }
        put_in_place(c, i);
    }
    store::flush_renames(plan, c.staged_logs);
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        if (plan.renames_failed[i]) fail_run(*c.staged[i].run, *plan.renames_failed[i]);
    }
    c.staged_logs.clear();
    c.staged.clear();
}

// What a staging that failed says of the disk: it is full, or the quota is.
bool short_of_space(const base::SystemFailure& failure) {
    return failure.error == ENOSPC || failure.error == EDQUOT;
}

// The number of descriptors open below `bound`.
std::size_t open_descriptors(std::size_t bound) {
    std::size_t open = 0;
    for (std::size_t fd = 0; fd < bound; ++fd) {
        if (base::sys::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    }
    return open;
}

}  // namespace

Committer make_committer(std::FILE* replies, std::FILE* messages, const std::string& program) {
    Committer c;
    c.replies = replies;
    c.messages = messages;
    c.program = program;
    rlimit limit {};
    std::size_t descriptors = kDescriptorsCounted;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        descriptors = static_cast<std::size_t>(limit.rlim_cur);
    }
    // The run's own come first; the group has what is left, if anything.
    const std::size_t reserved = open_descriptors(std::min(descriptors, kDescriptorsCounted)) +
                                 kDescriptorsOfTheRun + kDescriptorsOfACommit;
    c.descriptor_budget = descriptors > reserved ? descriptors - reserved : 0;
    c.most_staged = std::clamp<std::size_t>(c.descriptor_budget / kDescriptorsPerStagedRun, 1,
                                            kMostStagedRuns);
    c.flushes = store::make_flush_plan(c.most_staged);
    c.staged_logs.reserve(c.most_staged);
    return c;
}

GroupRun& begin_group_run(Committer& c, int line) {
    c.runs.push_back(std::make_unique<GroupRun>());
    GroupRun& run = *c.runs.back();
    run.line = line;
    c.current = &run;
    return run;
}

bool holds_target(const Committer& c, const store::TargetIdentity& target) {
    for (const auto& run : c.runs) {
        if (run->target && *run->target == target) return true;
    }
    return false;
}

void finish_group_run(Committer& c, GroupRun& run, int status) {
    run.status = run.commit_failed ? kStatusFailed : status;
    run.finished = true;
    if (c.current == &run) c.current = nullptr;
    c.waiting_output += run.out.size() + run.err.size();
    if (c.staged.empty()) {
        write_replies(c);
    } else if (group_full(c)) {
        commit_group(c);
    }
}

store::ReplaceOutcome stage_update(Committer& c, const store::Target& target, std::string_view text,
                                   const std::string* store_text, mode_t umask) {
    GroupRun& run = *c.current;
    const bool staged_already = std::any_of(c.staged.begin(), c.staged.end(),
                                            [&run](const StagedUpdate& u) { return u.run == &run; });
    if (staged_already || group_full(c)) commit_group(c);
    if (run.commit_failed) {
        store::ReplaceOutcome refused;
        refused.status = store::ReplaceOutcome::kCannotWrite;
        return refused;
    }
    if (!room_for_one_more(c)) {
        // A group of one: durable before the run goes on, holding no more
        // descriptors than a separate run does.
        if (store_text != nullptr) {
            return store::replace_log_and_store(target, text, *store_text, umask);
        }
        return store::replace_log(target, text, umask);
    }
    StagedUpdate update;
    update.run = &run;
    store::ReplaceOutcome outcome = store::stage_log(target, text, umask, update.log);
    if (outcome.status != store::ReplaceOutcome::kStaged && short_of_space(outcome.failure) &&
        !c.staged.empty()) {
        commit_group(c);
        outcome = store::stage_log(target, text, umask, update.log);
    }
    if (outcome.status != store::ReplaceOutcome::kStaged) return outcome;
    if (store_text != nullptr) {
        outcome.store = store::stage_store(target, update.log, *store_text, umask);
        if (outcome.store.status == store::StoreOutcome::kNotReplaced &&
            short_of_space(outcome.store.failure) && !c.staged.empty()) {
            commit_group(c);
            outcome.store = store::stage_store(target, update.log, *store_text, umask);
        }
    }
    c.staged.push_back(std::move(update));
    return outcome;
}

void commit_group(Committer& c) {
    if (!c.staged.empty()) flush_and_rename(c);
    write_replies(c);
}

}  // namespace korvel
