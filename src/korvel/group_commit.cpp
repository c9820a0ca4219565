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
#include "store/file_system_sync.h"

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

using FileSystem = CommitRoom::FileSystem;
using DirectoryId = CommitRoom::DirectoryId;

std::size_t file_system_of(std::vector<FileSystem>& systems, int fd) {
    struct stat st {};
    (void)base::sys::fstat(fd, &st);
    for (std::size_t k = 0; k < systems.size(); ++k) {
        if (systems[k].device == st.st_dev) return k;
    }
    systems.emplace_back();
    FileSystem& fs = systems.back();
    fs.device = st.st_dev;
    fs.fd.reset(base::sys::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return systems.size() - 1;
}

// The room's lists set up for the group's staged updates, within the room
// the committer took for them.
void prepare_room(Committer& c) {
    CommitRoom& room = c.room;
    const std::size_t n = c.staged.size();
    room.systems.clear();
    room.system_of.clear();
    for (const StagedUpdate& u : c.staged) {
        room.system_of.push_back(file_system_of(room.systems, u.log.file.fd));
    }
    room.failed.assign(n, std::nullopt);
    room.renamed.assign(n, false);
    room.directory_of.assign(n, DirectoryId{});
    room.seen.clear();
    room.directory_failures.clear();
}

// The first flush: every staged temporary on disk, or the reason it is not.
void flush_temporaries(Committer& c) {
    CommitRoom& room = c.room;
    if (c.file_system_sync) {
        for (FileSystem& fs : room.systems) {
            fs.failure = fs.fd.fd < 0 ? base::SystemFailure{base::Step::kFsync, EBADF, ""}
                                      : store::sync_file_system(fs.fd.fd);
            // No syncfs in this kernel: nothing is renamed yet, so each
            // file is flushed on its own instead, now and from now on.
            if (fs.failure && fs.failure->error == ENOSYS) c.file_system_sync = false;
        }
    }
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        store::StagedLog& staged = c.staged[i].log;
        room.failed[i] = c.file_system_sync ? room.systems[room.system_of[i]].failure
                                            : store::sync_file_data(staged.file.fd);
        if (room.failed[i] || c.file_system_sync || staged.store.file.fd < 0) continue;
        // A store that did not reach the disk is not renamed: the log goes
        // on, and the next update counts what this one did.
        if (std::optional<base::SystemFailure> f = store::sync_file_data(staged.store.file.fd)) {
            GroupRun& run = *c.staged[i].run;
            tell(run, [&](Output& err) {
                store::StoreOutcome lost;
                lost.status = store::StoreOutcome::kNotReplaced;
                lost.file = staged.store.shown_tmp;
                lost.failure = *f;
                report_store_commit(err, run.speaker, lost);
            });
            store::discard_staged_store(staged);
        }
    }
}

// The second flush: the renames on disk.
void flush_renames(Committer& c) {
    CommitRoom& room = c.room;
    if (c.file_system_sync) {
        for (FileSystem& fs : room.systems) {
            if (!fs.committed) continue;
            fs.failure = store::sync_file_system(fs.fd.fd);
        }
        for (std::size_t i = 0; i < c.staged.size(); ++i) {
            const FileSystem& fs = room.systems[room.system_of[i]];
            if (room.renamed[i] && fs.failure) fail_run(*c.staged[i].run, *fs.failure);
        }
        return;
    }
    // Each directory once; one that cannot be opened to be flushed was
    // never flushed by a single update either.
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        if (!room.renamed[i]) continue;
        struct stat st {};
        (void)base::sys::fstat(c.staged[i].log.dir.fd, &st);
        const DirectoryId id{st.st_dev, st.st_ino};
        room.directory_of[i] = id;
        if (std::find(room.seen.begin(), room.seen.end(), id) != room.seen.end()) continue;
        room.seen.push_back(id);
        std::optional<base::SystemFailure> f = store::sync_directory(c.staged[i].log.dir.fd);
        if (f && f->step != base::Step::kOpen) room.directory_failures.emplace_back(id, *f);
    }
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        if (!room.renamed[i]) continue;
        for (const auto& [id, failure] : room.directory_failures) {
            if (id == room.directory_of[i]) fail_run(*c.staged[i].run, failure);
        }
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
    c.room.renamed[i] = renamed;
    if (renamed) c.room.systems[c.room.system_of[i]].committed = true;
}

void flush_and_rename(Committer& c) {
    prepare_room(c);
    flush_temporaries(c);
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        StagedUpdate& u = c.staged[i];
        if (c.room.failed[i]) {
            store::discard_staged_log(u.log);
            fail_run(*u.run, *c.room.failed[i]);
            continue;
        }
        put_in_place(c, i);
    }
    flush_renames(c);
    c.staged.clear();
    c.room.systems.clear();  // their descriptors with them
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
    c.file_system_sync = store::file_system_sync_reports_errors();
    CommitRoom& room = c.room;
    room.systems.reserve(c.most_staged);
    room.system_of.reserve(c.most_staged);
    room.failed.reserve(c.most_staged);
    room.renamed.reserve(c.most_staged);
    room.directory_of.reserve(c.most_staged);
    room.seen.reserve(c.most_staged);
    room.directory_failures.reserve(c.most_staged);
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
