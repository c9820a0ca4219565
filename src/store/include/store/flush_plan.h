// The flushes that make a group of staged logs durable at once, the
// group's durable point: one syncfs per file system, where the kernel
// reports what such a flush failed to write, else each file's data and
// each directory on its own. Two rounds: the temporaries before any rename,
// then the renames. Each failure is mapped to the staged logs it covered,
// so exactly those fail; a flush that failed is never tried again, since
// the kernel may have dropped the pages it could not write. The room is
// taken when the plan is made, so the rounds allocate nothing. A plan is
// used by one thread at a time, and its flushes by nothing else meanwhile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/system_failure.h"
#include "base/unique_fd.h"
#include "store/log_replacement.h"

namespace korvel::store {

struct FlushPlan {
    struct FileSystem {
        dev_t device = 0;
        base::UniqueFd fd;  // a file on it, for syncfs
        std::optional<base::SystemFailure> failure;
        bool renamed_on = false;  // a rename on it waits for the second round
    };
    using DirectoryId = std::pair<dev_t, ino_t>;

    using Failures = std::vector<std::optional<base::SystemFailure>>;

    bool whole_file_systems = true;  // syncfs; else each file and directory on its own
    // Per staged log, in the order handed in:
    std::vector<std::size_t> system_of;
    Failures failed;            // the first round's: the update fails
    Failures store_failed;      // its store's own flush: the store is lost, the log goes on
    std::vector<bool> renamed;  // its rename was made: the second round covers it
    Failures renames_failed;    // the second round's: the update fails
    // The rounds' own lists.
    std::vector<FileSystem> systems;
    std::vector<DirectoryId> directory_of, seen;
    std::vector<std::pair<DirectoryId, base::SystemFailure>> directory_failures;
};

// A plan with room for `most` staged logs, by whole file systems where this
// kernel's syncfs reports write errors.
FlushPlan make_flush_plan(std::size_t most);

// The first round: every temporary of `staged` on disk, or the failure that
// says it is not (`failed`). A kernel without syncfs turns the plan to the
// files on their own, now and for the rounds after. On its own, a store's
// temporary is flushed after its log's; one whose flush failed is
// discarded here (`store_failed`), and its log goes on.
void flush_staged(FlushPlan& plan, std::span<StagedLog* const> staged);

// The staged log `i` was renamed into place, or may have been.
void note_renamed(FlushPlan& plan, std::size_t i);

// The second round: the renames on disk, each renamed log's directory's
// failure, if its flush failed, in `renames_failed`. A directory that
// cannot even be opened to be flushed is no failure: a single update never
// flushed it either. Then the file systems' descriptors are let go.
void flush_renames(FlushPlan& plan, std::span<StagedLog* const> staged);

}  // namespace korvel::store
