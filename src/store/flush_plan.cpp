// The file systems are told apart by the device of each log's temporary;
// one descriptor is kept of each, a duplicate of the first temporary seen
// on it, for syncfs. The directories, for the rounds on their own, by the
// device and inode of each log's directory.
#include "store/flush_plan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/sys.h"
#include "store/file_system_sync.h"

namespace korvel::store {

namespace sys = base::sys;
using base::SystemFailure;

namespace {

using FileSystem = FlushPlan::FileSystem;
using DirectoryId = FlushPlan::DirectoryId;

std::size_t file_system_of(std::vector<FileSystem>& systems, int fd) {
    struct stat st {};
    (void)sys::fstat(fd, &st);
    for (std::size_t k = 0; k < systems.size(); ++k) {
        if (systems[k].device == st.st_dev) return k;
    }
    systems.emplace_back();
    FileSystem& fs = systems.back();
    fs.device = st.st_dev;
    fs.fd.reset(sys::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return systems.size() - 1;
}

// The lists set up for `staged`, within the room the plan took.
void prepare(FlushPlan& plan, std::span<StagedLog* const> staged) {
    const std::size_t n = staged.size();
    plan.systems.clear();
    plan.system_of.clear();
    for (const StagedLog* s : staged) {
        plan.system_of.push_back(file_system_of(plan.systems, s->file.fd));
    }
    plan.failed.assign(n, std::nullopt);
    plan.store_failed.assign(n, std::nullopt);
    plan.renamed.assign(n, false);
    plan.renames_failed.assign(n, std::nullopt);
    plan.directory_of.assign(n, DirectoryId{});
    plan.seen.clear();
    plan.directory_failures.clear();
}

void flush_directories(FlushPlan& plan, std::span<StagedLog* const> staged) {
    // Each directory once.
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (!plan.renamed[i]) continue;
        struct stat st {};
        (void)sys::fstat(staged[i]->dir.fd, &st);
        const DirectoryId id{st.st_dev, st.st_ino};
        plan.directory_of[i] = id;
        if (std::find(plan.seen.begin(), plan.seen.end(), id) != plan.seen.end()) continue;
        plan.seen.push_back(id);
        std::optional<SystemFailure> f = sync_directory(staged[i]->dir.fd);
        if (f && f->step != base::Step::kOpen) plan.directory_failures.emplace_back(id, *f);
    }
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (!plan.renamed[i]) continue;
        for (const auto& [id, failure] : plan.directory_failures) {
            if (id == plan.directory_of[i]) plan.renames_failed[i] = failure;
        }
    }
}

}  // namespace

FlushPlan make_flush_plan(std::size_t most) {
    FlushPlan plan;
    plan.whole_file_systems = file_system_sync_reports_errors();
    plan.systems.reserve(most);
    plan.system_of.reserve(most);
    plan.failed.reserve(most);
    plan.store_failed.reserve(most);
    plan.renamed.reserve(most);
    plan.renames_failed.reserve(most);
    plan.directory_of.reserve(most);
    plan.seen.reserve(most);
    plan.directory_failures.reserve(most);
    return plan;
}

void flush_staged(FlushPlan& plan, std::span<StagedLog* const> staged) {
    prepare(plan, staged);
    if (plan.whole_file_systems) {
        for (FileSystem& fs : plan.systems) {
            fs.failure = fs.fd.fd < 0 ? SystemFailure{base::Step::kFsync, EBADF, ""}
                                      : sync_file_system(fs.fd.fd);
            // No syncfs in this kernel: nothing is renamed yet, so each
            // file is flushed on its own instead, now and from now on.
            if (fs.failure && fs.failure->error == ENOSYS) plan.whole_file_systems = false;
        }
    }
    for (std::size_t i = 0; i < staged.size(); ++i) {
        StagedLog& s = *staged[i];
        plan.failed[i] = plan.whole_file_systems ? plan.systems[plan.system_of[i]].failure
                                                 : sync_file_data(s.file.fd);
        if (plan.failed[i] || plan.whole_file_systems || s.store.file.fd < 0) continue;
        // A store that did not reach the disk is not renamed: the log goes
        // on, and the next update counts what this one did.
        if (std::optional<SystemFailure> f = sync_file_data(s.store.file.fd)) {
            plan.store_failed[i] = std::move(f);
            discard_staged_store(s);
        }
    }
}

void note_renamed(FlushPlan& plan, std::size_t i) {
    plan.renamed[i] = true;
    plan.systems[plan.system_of[i]].renamed_on = true;
}

void flush_renames(FlushPlan& plan, std::span<StagedLog* const> staged) {
    if (plan.whole_file_systems) {
        for (FileSystem& fs : plan.systems) {
            if (fs.renamed_on) fs.failure = sync_file_system(fs.fd.fd);
        }
        for (std::size_t i = 0; i < staged.size(); ++i) {
            const FileSystem& fs = plan.systems[plan.system_of[i]];
            if (plan.renamed[i] && fs.failure) plan.renames_failed[i] = fs.failure;
        }
    } else {
        flush_directories(plan, staged);
    }
    plan.systems.clear();  // their descriptors with them
}

}  // namespace korvel::store
