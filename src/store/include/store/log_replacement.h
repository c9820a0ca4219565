// The durable protocol, in one place: how a target's log is replaced
// through <base>.tmp, keeping the previous log as <base>.old, so that a
// power cut always leaves one loadable file, and how its companion, the
// billing store <base>.bill, is replaced with it, right after it and never
// ahead of it. Four steps: stage (the temporaries written, not flushed),
// flush (each on its own here, or a group's at once: store/flush_plan.h),
// commit (the rotation, then the store's rename) and discard (the
// temporaries removed, nothing else touched). The one-shot forms a single
// run takes are those steps in a row, with the directory flushed after.
// Nothing is shared: any thread may replace its own target's files, one
// thread each.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_failure.h"
#include "base/unique_fd.h"
#include "store/target.h"

namespace korvel::store {

// A step of the rotation that could not be made: the backup not removed,
// a file not renamed. The rotation goes on but for the new log's own rename.
struct RotationWarning {
    enum Kind { kCannotRemove, kCannotRename } kind = kCannotRemove;
    std::string from;  // the file removed, or renamed
    std::string to;    // kCannotRename: the name it was to take
};

// What became of the billing store written with the log. A store that is
// not replaced stands as it was, and the next update counts what this one
// would have: it is derived from the log, so the log's update never fails
// for it.
struct StoreOutcome {
    enum Status {
        kNone,           // no store was written with the log
        kReplaced,       // the new store is in place
        kStaged,         // written to its temporary, waiting for the log's commit
        kNotReplaced,    // `file` (the temporary, or the store at the rename) failed at `failure`
        kLogNotInPlace,  // the log's own rename failed: the store was left as it was
    };
    Status status = kNone;
    std::string file;             // as the command line names it
    base::SystemFailure failure;  // kNotReplaced
};

struct ReplaceOutcome {
    enum Status {
        kReplaced,
        kStaged,        // written to the temporary, not yet flushed nor in place
        kCannotCreate,  // the temporary file could not be created
        kCannotWrite,   // writing, syncing or closing it failed
        kNotInPlace,    // written, but it did not take the log's name: removed again
    };
    Status status = kReplaced;
    std::string temporary;        // the temporary file's name
    base::SystemFailure failure;  // kCannotCreate, kCannotWrite, kNotInPlace: its step and errno
    std::vector<RotationWarning> warnings;  // kReplaced, kNotInPlace
    StoreOutcome store;                     // the billing store, when one was written with it
};

// New files written to their temporaries and left there: the directory of
// the target's files and the temporaries stay open, so neither the run's
// directory nor a name looked up again is needed to finish them.
struct StagedStore {
    base::UniqueFd file;     // the store's temporary, written, not yet flushed; AT_FDCWD: none
    std::string tmp, store;  // their names in the log's `dir`
    std::string shown_tmp, shown_store;
};

struct StagedLog {
    base::UniqueFd dir;         // the directory of the target's files (O_PATH)
    base::UniqueFd file;        // the log's temporary, written, not yet flushed; AT_FDCWD: none
    std::string tmp, log, old;  // their names in `dir`
    std::string shown_tmp, shown_log, shown_old;  // as the command line names them
    StagedStore store;  // the billing store, when it is replaced with the log
};

// --- stage ---------------------------------------------------------------

// The log's temporary written (a stale one is removed first, a link there
// with it), with the permission bits of the log it replaces (or 0666 less
// `umask`), not flushed. kStaged, with `staged` filled; or kCannotCreate or
// kCannotWrite with nothing left behind.
ReplaceOutcome stage_log(const Target& target, std::string_view text, mode_t umask,
                         StagedLog& staged);

// The billing store's new text staged beside the log's temporary in
// `staged` (or, for a store replaced alone, in the target's directory,
// which this finds): <base>.bill.tmp written with the attributes of the
// store it replaces, not flushed. kStaged, or kNotReplaced with nothing
// left behind.
StoreOutcome stage_store(const Target& target, StagedLog& staged, std::string_view store_text,
                         mode_t umask);

// --- flush, one file at a time ---------------------------------------------

// The log's temporary to disk (fsync). A failure is returned; the caller
// discards the staged log then.
std::optional<base::SystemFailure> flush_staged_log(StagedLog& staged);

// The store's temporary to disk (fsync). kStaged; or kNotReplaced, its
// temporary discarded, and the log goes on.
StoreOutcome flush_staged_store(StagedLog& staged);

// --- commit ----------------------------------------------------------------

// Once the temporaries are on disk: the log's temporary rotated over the
// log, the log over the backup, without ever freeing either name
// (store/rotate_file.h), then the staged store renamed over the store.
// kReplaced with its warnings; kNotInPlace with the warning of the failed
// rename when the new log did not take the log's name; or kCannotWrite
// when the temporary is no longer the file that was written (something
// took its name meanwhile). In both failures the log is untouched and the
// temporaries are removed. Closes the temporaries. The renames last once
// the directory is flushed.
ReplaceOutcome commit_staged_log(StagedLog& staged);

// The store's rename alone, for a store staged without a log: kReplaced,
// or kNotReplaced with its temporary removed.
StoreOutcome commit_staged_store(StagedLog& staged);

// --- discard ---------------------------------------------------------------

// A staged log that will not be put in place (its flush failed): the
// temporaries are removed, the log, backup and store stay as they were.
void discard_staged_log(StagedLog& staged);

// A staged store that will not be put in place (its own flush failed): its
// temporary is removed; the log goes on.
void discard_staged_store(StagedLog& staged);

// --- one shot --------------------------------------------------------------

// A single run's update: stage_log, flush_staged_log, commit_staged_log,
// then the directory flushed. When the temporary file cannot be created,
// written or flushed, or does not take the log's name, the log and backup
// are untouched and no .tmp is left.
ReplaceOutcome replace_log(const Target& target, std::string_view text, mode_t umask);

// replace_log, and with the log the billing store: both temporaries
// written and flushed before either is renamed, the store renamed once the
// log's own rename has succeeded, the one directory flush covering both.
// The store's failures are the store's alone (`store`).
ReplaceOutcome replace_log_and_store(const Target& target, std::string_view text,
                                     std::string_view store_text, mode_t umask);

// A new billing store without a log update (the first one a target gets):
// staged, flushed and committed alone, the directory flushed. The failed
// step, if one failed; nothing is left behind then.
std::optional<base::SystemFailure> replace_store(const Target& target, std::string_view store_text,
                                                 mode_t umask);

}  // namespace korvel::store
