// Nothing is renamed before a flush that covers it has succeeded, and no
// reply is written before the second flush: an OK always means the update
// is on disk. A flush that fails fails exactly the updates it covered (its
// file system's, or with the fallback each file's and directory's), and is
// never tried again: the kernel may have dropped the pages it could not
// write, so a second try could pass without the data.
#include "korvel/group_commit.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_system_sync.h"
#include "korvel/report.h"

namespace korvel {

namespace {

// Each waiting run holds its lock; a staged one its directory and temporary.
constexpr std::size_t kDescriptorsPerStagedRun = 3;
// And one more for its billing store's temporary, when it keeps a store.
constexpr std::size_t kMostDescriptorsPerStagedRun = kDescriptorsPerStagedRun + 1;

Output messages_of(GroupRun& run) { return Output{nullptr, &run.err}; }

// A run that already ended has its status changed; one still being
// carried out ends with it (finish_group_run).
void mark_commit_failed(GroupRun& run) {
    run.commit_failed = true;
    if (run.finished) run.status = kStatusFailed;
}

void fail_run(GroupRun& run, const base::SystemFailure& failure) {
    log::ReplaceOutcome failed;
    failed.status = log::ReplaceOutcome::kCannotWrite;
    failed.failure = failure;
    Output err = messages_of(run);
    report_commit(err, run.speaker, failed);
    mark_commit_failed(run);
}

std::size_t descriptors_held(const Committer& c) {
    std::size_t held = 0;
    for (const StagedUpdate& u : c.staged) held += u.log.store.file.fd >= 0 ? 3 : 2;
    for (const auto& run : c.runs) held += run->lock.fd >= 0 ? 1 : 0;
    return held;
}

bool group_full(const Committer& c) {
    return c.staged.size() >= c.most_staged ||
           descriptors_held(c) + kMostDescriptorsPerStagedRun > c.descriptor_budget ||
           c.waiting_output > kMostWaitingOutput;
}

// Each line of the run's messages after "line N: ", the last one ended.
std::string prefixed(const GroupRun& run) {
    const std::string prefix = "line " + std::to_string(run.line) + ": ";
    std::string block;
    for (std::size_t at = 0; at < run.err.size();) {
        std::size_t end = run.err.find('\n', at);
        if (end == std::string::npos) end = run.err.size();
        block += prefix;
        block.append(run.err, at, end - at);
        block += '\n';
        at = end + 1;
    }
    return block;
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
        GroupRun& run = *c.runs[i];
        if (!run.err.empty()) {
            const std::string block = prefixed(run);
            std::fwrite(block.data(), 1, block.size(), c.messages);
        }
        if (!c.replies_failed) {
            run.out += run.status == 0 ? std::string("OK\n")
                                       : "ERROR " + std::to_string(run.status) + "\n";
            std::fwrite(run.out.data(), 1, run.out.size(), c.replies);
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

struct FileSystem {
    dev_t device = 0;
    base::UniqueFd fd;  // a file on it, for syncfs
    std::optional<base::SystemFailure> failure;
    bool committed = false;  // a rename on it waits for the second flush
};

std::size_t file_system_of(std::vector<FileSystem>& systems, int fd) {
    struct stat st {};
    (void)::fstat(fd, &st);
    for (std::size_t k = 0; k < systems.size(); ++k) {
        if (systems[k].device == st.st_dev) return k;
    }
    FileSystem fs;
    fs.device = st.st_dev;
    fs.fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    systems.push_back(std::move(fs));
    return systems.size() - 1;
}

// The first flush: every staged temporary on disk, or the reason it is not.
std::vector<std::optional<base::SystemFailure>> flush_temporaries(
    Committer& c, std::vector<FileSystem>& systems, const std::vector<std::size_t>& system_of) {
    std::vector<std::optional<base::SystemFailure>> failed(c.staged.size());
    if (c.file_system_sync) {
        for (FileSystem& fs : systems) {
            fs.failure = fs.fd.fd < 0 ? base::SystemFailure{base::Step::kFsync, EBADF, ""}
                                      : base::sync_file_system(fs.fd.fd);
            // No syncfs in this kernel: nothing is renamed yet, so each
            // file is flushed on its own instead, now and from now on.
            if (fs.failure && fs.failure->error == ENOSYS) c.file_system_sync = false;
        }
    }
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        log::StagedLog& staged = c.staged[i].log;
        failed[i] = c.file_system_sync ? systems[system_of[i]].failure
                                       : base::sync_file_data(staged.file.fd);
        if (failed[i] || c.file_system_sync || staged.store.file.fd < 0) continue;
        // A store that did not reach the disk is not renamed: the log goes
        // on, and the next update counts what this one did.
        if (std::optional<base::SystemFailure> f = base::sync_file_data(staged.store.file.fd)) {
            log::StoreOutcome lost;
            lost.status = log::StoreOutcome::kNotReplaced;
            lost.file = staged.store.shown_tmp;
            lost.failure = *f;
            Output err = messages_of(*c.staged[i].run);
            report_store_commit(err, c.staged[i].run->speaker, lost);
            log::discard_staged_store(staged);
        }
    }
    return failed;
}

// The second flush: the renames on disk.
void flush_renames(Committer& c, std::vector<FileSystem>& systems,
                   const std::vector<std::size_t>& system_of, const std::vector<bool>& renamed) {
    if (c.file_system_sync) {
        for (FileSystem& fs : systems) {
            if (!fs.committed) continue;
            fs.failure = base::sync_file_system(fs.fd.fd);
        }
        for (std::size_t i = 0; i < c.staged.size(); ++i) {
            const FileSystem& fs = systems[system_of[i]];
            if (renamed[i] && fs.failure) fail_run(*c.staged[i].run, *fs.failure);
        }
        return;
    }
    // Each directory once; one that cannot be opened to be flushed was
    // never flushed by a single update either.
    using DirectoryId = std::pair<dev_t, ino_t>;
    std::vector<DirectoryId> directory_of(c.staged.size());
    std::vector<DirectoryId> seen;
    std::vector<std::pair<DirectoryId, base::SystemFailure>> failures;
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        if (!renamed[i]) continue;
        struct stat st {};
        (void)::fstat(c.staged[i].log.dir.fd, &st);
        const DirectoryId id{st.st_dev, st.st_ino};
        directory_of[i] = id;
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        std::optional<base::SystemFailure> f = base::sync_directory(c.staged[i].log.dir.fd);
        if (f && f->step != base::Step::kOpen) failures.emplace_back(id, *f);
    }
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        if (!renamed[i]) continue;
        for (const auto& [id, failure] : failures) {
            if (id == directory_of[i]) fail_run(*c.staged[i].run, failure);
        }
    }
}

void flush_and_rename(Committer& c) {
    std::vector<FileSystem> systems;
    std::vector<std::size_t> system_of;
    for (const StagedUpdate& u : c.staged) system_of.push_back(file_system_of(systems, u.log.file.fd));
    const std::vector<std::optional<base::SystemFailure>> failed =
        flush_temporaries(c, systems, system_of);
    std::vector<bool> renamed(c.staged.size(), false);
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
        StagedUpdate& u = c.staged[i];
        if (failed[i]) {
            log::discard_staged_log(u.log);
            fail_run(*u.run, *failed[i]);
            continue;
        }
        const log::ReplaceOutcome committed = log::commit_staged_log(u.log);
        Output err = messages_of(*u.run);
        report_commit(err, u.run->speaker, committed);
        if (committed.status != log::ReplaceOutcome::kReplaced) {
            mark_commit_failed(*u.run);
            continue;
        }
        renamed[i] = true;
        systems[system_of[i]].committed = true;
    }
    flush_renames(c, systems, system_of, renamed);
    c.staged.clear();
}

}  // namespace

Committer make_committer(std::FILE* replies, std::FILE* messages, const std::string& program) {
    Committer c;
    c.replies = replies;
    c.messages = messages;
    c.program = program;
    rlimit limit {};
    std::size_t descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        descriptors = static_cast<std::size_t>(limit.rlim_cur);
    }
    c.descriptor_budget = descriptors > kReservedDescriptors + kDescriptorsPerStagedRun
                              ? descriptors - kReservedDescriptors
                              : kDescriptorsPerStagedRun;
    c.most_staged = std::clamp<std::size_t>(c.descriptor_budget / kDescriptorsPerStagedRun, 1,
                                            kMostStagedRuns);
    c.file_system_sync = base::file_system_sync_reports_errors();
    return c;
}

GroupRun& begin_group_run(Committer& c, int line) {
    c.runs.push_back(std::make_unique<GroupRun>());
    GroupRun& run = *c.runs.back();
    run.line = line;
    c.current = &run;
    return run;
}

bool holds_target(const Committer& c, const base::TargetIdentity& target) {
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

log::ReplaceOutcome stage_update(Committer& c, const base::Target& target, std::string_view text,
                                 const std::string* store_text, mode_t umask) {
    GroupRun& run = *c.current;
    const bool staged_already = std::any_of(c.staged.begin(), c.staged.end(),
                                            [&run](const StagedUpdate& u) { return u.run == &run; });
    if (staged_already || group_full(c)) commit_group(c);
    if (run.commit_failed) {
        log::ReplaceOutcome refused;
        refused.status = log::ReplaceOutcome::kCannotWrite;
        return refused;
    }
    StagedUpdate update;
    update.run = &run;
    log::ReplaceOutcome outcome = log::stage_log(target, text, umask, update.log);
    if (outcome.status != log::ReplaceOutcome::kStaged) return outcome;
    if (store_text != nullptr) outcome.store = log::stage_store(target, update.log, *store_text, umask);
    c.staged.push_back(std::move(update));
    return outcome;
}

void commit_group(Committer& c) {
    if (!c.staged.empty()) flush_and_rename(c);
    write_replies(c);
}

}  // namespace korvel
