// The writing side of the log: its text, built in one buffer, and the whole
// durable protocol that replaces <base>.log through <base>.tmp, keeping the
// previous log as <base>.old so a power cut always leaves one loadable file.
// It comes in two forms: the one-shot replacement a single run makes, and a
// staged one a group of runs shares, whose flush to disk between the two
// steps is the group's. A target's billing store, when it keeps one, is
// replaced with its log, right after it, by the same steps. Nothing is
// shared: any thread may write its own target's log, one thread each.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_failure.h"
#include "base/unique_fd.h"
#include "log/history.h"
#include "store/target.h"

namespace korvel::log {

// Line 1 (time and the two raw counter texts), then one line per row:
// time, in, out, in_peak, out_peak, all plain signed decimal.
std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       std::span<const Row> rows);

// A log's text in storage of its own.
struct LogText {
    std::unique_ptr<char[]> storage;
    std::size_t size = 0;
    std::string_view view() const { return {storage.get(), size}; }
};

// The text format_log gives, made from the history `loaded` holds: the line
// of every row that is one of its rows and was read as the writer writes it
// is copied from the text it was read from, and that text's storage takes
// the new text where it can, so that an update holds one text, not two. It
// takes `loaded`'s kept text over; nothing is read or written but memory.
LogText rewrite_text(int64_t time, std::string_view in, std::string_view out,
                     std::span<const Row> rows, Log& loaded);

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
        kNone,         // no store was written with the log
        kReplaced,     // the new store is in place
        kStaged,       // written to its temporary, waiting for the log's commit
        kNotReplaced,  // `file` (the temporary, or the store at the rename) failed at `failure`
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
    std::string temporary;         // the temporary file's name
    base::SystemFailure failure;   // kCannotCreate, kCannotWrite, kNotInPlace: the step and its errno
    std::vector<RotationWarning> warnings;  // kReplaced, kNotInPlace
    StoreOutcome store;                     // the billing store, when one was written with it
};

// Writes `text` to a new <base>.tmp (a stale one is removed first), with the
// permission bits of the log it replaces (or 0666 less `umask`), flushed to
// disk; then rotates .tmp -> .log -> .old without ever freeing either name
// (store/rotate_file.h) and flushes the directory. When the temporary file
// cannot be created or written, or does not take the log's name, the log
// and backup are untouched and no .tmp is left.
ReplaceOutcome replace_log(const store::Target& target, std::string_view text, mode_t umask);

// replace_log, and with the log the billing store: `store_text` is written to
// a new <base>.bill.tmp beside the log's temporary (a stale one removed
// first; the attributes of the store it replaces), flushed, and renamed to
// <base>.bill once the log's own rename has succeeded; the one directory
// flush covers both. The store's failures are the store's alone (`store`).
ReplaceOutcome replace_log_and_store(const store::Target& target, std::string_view text,
                                     std::string_view store_text, mode_t umask);

// A new billing store without a log update (the first one a target gets):
// <base>.bill.tmp written, flushed, renamed to <base>.bill, the directory
// flushed. The failed step, if one failed; nothing is left behind then.
std::optional<base::SystemFailure> replace_store(const store::Target& target,
                                                 std::string_view store_text, mode_t umask);

// A new log written to its temporary and left there, for a group to flush
// and put in place: the directory of the target's files and the temporary
// stay open, so neither the run's directory nor a name looked up again is
// needed to finish it.
struct StagedStore {
    base::UniqueFd file;     // the store's temporary, written, not yet flushed; AT_FDCWD: none
    std::string tmp, store;  // their names in the log's `dir`
    std::string shown_tmp, shown_store;
};

struct StagedLog {
    base::UniqueFd dir;   // the directory of the target's files (O_PATH)
    base::UniqueFd file;  // the temporary, written, not yet flushed
    std::string tmp, log, old;  // their names in `dir`
    std::string shown_tmp, shown_log, shown_old;  // as the command line names them
    StagedStore store;    // the billing store, when it is replaced with the log
};

// The first step: the temporary written as replace_log writes it, but not
// flushed. kStaged, with `staged` filled; or the failure replace_log gives,
// with nothing left behind.
ReplaceOutcome stage_log(const store::Target& target, std::string_view text, mode_t umask,
                         StagedLog& staged);

// The billing store's new text staged with the log `staged`: its temporary
// written beside the log's, not flushed. kStaged, or kNotReplaced with
// nothing left behind.
StoreOutcome stage_store(const store::Target& target, StagedLog& staged,
                         std::string_view store_text, mode_t umask);

// The last step, once the group has flushed the temporary to disk: the
// rotation replace_log makes, then the staged store's rename. kReplaced
// with its warnings; kNotInPlace with the warning of the failed rename when
// the new log did not take the log's name; or kCannotWrite when the
// temporary is no longer the file that was written (something took its name
// meanwhile). In both failures the log is untouched and the temporaries are
// removed. Closes the temporaries.
ReplaceOutcome commit_staged_log(StagedLog& staged);

// A staged log that will not be put in place (its flush failed): the
// temporaries are removed, the log, backup and store stay as they were.
void discard_staged_log(StagedLog& staged);

// A staged store that will not be put in place (its own flush failed): its
// temporary is removed; the log goes on.
void discard_staged_store(StagedLog& staged);

}  // namespace korvel::log
