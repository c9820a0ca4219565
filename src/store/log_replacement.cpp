// Every temporary is flushed before any rename, and the store is renamed
// only after its log: at each instant the new or the previous log is
// complete on disk, and the store never counts a row its log does not
// hold. The renames act on the directory the walk found, held open from
// the first step to the last, never on what the names would lead to if
// looked up again.
#include "store/log_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/path_walk.h"
#include "base/sys.h"
#include "store/file_system_sync.h"
#include "store/planted_file.h"
#include "store/replace_file.h"
#include "store/rotate_file.h"

namespace korvel::store {

namespace sys = base::sys;
using base::Step;
using base::SystemFailure;

namespace {

std::string beside_log(const std::string& log_name, const char* suffix);

// The directory of the target's files, walked and held open, and the names
// of the log's files in it: the first step of every replacement.
std::optional<SystemFailure> open_staging(const Target& target, StagedLog& staged) {
    staged = StagedLog{};
    staged.shown_tmp = temporary_name(target, TargetFile::kLog);
    staged.shown_log = file_name(target, TargetFile::kLog);
    staged.shown_old = file_name(target, TargetFile::kBackup);
    base::Located where = base::locate(target.dir.fd, staged.shown_tmp);
    if (where.failure) return where.failure;
    staged.dir.reset(sys::openat(where.dir.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (staged.dir.fd < 0) return SystemFailure{Step::kOpen, errno, ""};
    const TargetFileRow& row = target_file(TargetFile::kLog);
    const std::string last =
        where.name.substr(0, where.name.size() - std::strlen(row.temporary_suffix));
    staged.tmp = where.name;
    staged.log = last + row.suffix;
    staged.old = last + target_file(TargetFile::kBackup).suffix;
    return std::nullopt;
}

// A stale temporary file (left by a crash, or the old file a crash left at
// its name) goes first, a link at its name with it; the new one is then
// created exclusively, so nothing planted there is written through. It takes
// the attributes of the regular file at `replaced_name`, unless another
// account planted that one, and is gone again if it cannot be written whole.
int write_temporary(int dir, const std::string& tmp, const std::string& replaced_name,
                    std::string_view text, mode_t umask, std::optional<SystemFailure>& failed) {
    sys::unlinkat(dir, tmp.c_str(), 0);
    struct stat replaced {};
    const bool regular =
        sys::fstatat(dir, replaced_name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode) && !planted_refusal(dir, replaced);
    return create_written_file(dir, tmp, text, regular ? &replaced : nullptr, umask, failed);
}

// Makes the renames durable. Nothing is lost if this fails: both files are
// complete, so the failure is not reported.
void make_renames_durable(const StagedLog& staged) { (void)sync_directory(staged.dir.fd); }

// The warnings name the files as the command line did. A new log that did
// not take the log's name gives the one of its rename; otherwise the
// warnings are those the rotation has always given for what stood at the
// names: the backup's removal failed where there was none or it was not
// ours to replace, and the log's rename to it where there was no log or the
// backup could not take it.
std::vector<RotationWarning> rotation_warnings(const Rotation& r, const StagedLog& f) {
    const RotationWarning cannot_remove{RotationWarning::kCannotRemove, f.shown_old, ""};
    const RotationWarning cannot_keep{RotationWarning::kCannotRename, f.shown_log, f.shown_old};
    if (!r.in_place) return {{RotationWarning::kCannotRename, f.shown_tmp, f.shown_log}};
    if (!r.replaced && r.had_backup) return {cannot_keep};
    if (!r.replaced || !r.kept) return {cannot_remove, cannot_keep};
    if (!r.had_backup) return {cannot_remove};
    return {};
}

ReplaceOutcome failed_outcome(ReplaceOutcome outcome, SystemFailure failure) {
    const bool creating =
        failure.step == Step::kCreate || failure.step == Step::kOpen || failure.step == Step::kRule;
    outcome.status = creating ? ReplaceOutcome::kCannotCreate : ReplaceOutcome::kCannotWrite;
    outcome.failure = std::move(failure);
    return outcome;
}

// Whether the temporary `tmp` is still the file `fd` wrote.
std::optional<SystemFailure> still_ours(int dir, const std::string& tmp, int fd) {
    struct stat at_name {}, written {};
    if (sys::fstatat(dir, tmp.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0) {
        return SystemFailure{Step::kRename, errno, ""};
    }
    if (sys::fstat(fd, &written) != 0) return SystemFailure{Step::kRename, errno, ""};
    if (at_name.st_dev != written.st_dev || at_name.st_ino != written.st_ino) {
        return SystemFailure{Step::kRename, ESTALE, ""};
    }
    return std::nullopt;
}

std::optional<SystemFailure> still_ours(const StagedLog& f) {
    return still_ours(f.dir.fd, f.tmp, f.file.fd);
}

StoreOutcome store_outcome(StoreOutcome::Status status) {
    StoreOutcome outcome;
    outcome.status = status;
    return outcome;
}

StoreOutcome store_failure(std::string file, SystemFailure failure) {
    StoreOutcome outcome = store_outcome(StoreOutcome::kNotReplaced);
    outcome.file = std::move(file);
    outcome.failure = std::move(failure);
    return outcome;
}

// The one-shot replacement, with the store when `store_text` is given: both
// temporaries flushed before either is renamed.
ReplaceOutcome replace_durably(const Target& target, std::string_view text,
                               const std::string_view* store_text, mode_t umask) {
    StagedLog staged;
    ReplaceOutcome outcome = stage_log(target, text, umask, staged);
    if (outcome.status != ReplaceOutcome::kStaged) return outcome;
    StoreOutcome store;
    if (store_text != nullptr) store = stage_store(target, staged, *store_text, umask);
    // On disk before anything else is touched, and gone again if not.
    if (std::optional<SystemFailure> failed = flush_staged_log(staged)) {
        discard_staged_log(staged);
        return failed_outcome(std::move(outcome), std::move(*failed));
    }
    if (staged.store.file.fd >= 0) store = flush_staged_store(staged);
    outcome = commit_staged_log(staged);
    if (store.status == StoreOutcome::kNotReplaced) outcome.store = std::move(store);
    if (outcome.status == ReplaceOutcome::kReplaced) make_renames_durable(staged);
    return outcome;
}

}  // namespace

ReplaceOutcome stage_log(const Target& target, std::string_view text, mode_t umask,
                         StagedLog& staged) {
    ReplaceOutcome outcome;
    outcome.temporary = temporary_name(target, TargetFile::kLog);
    if (std::optional<SystemFailure> failed = open_staging(target, staged)) {
        return failed_outcome(std::move(outcome), std::move(*failed));
    }
    std::optional<SystemFailure> failed;
    staged.file.reset(write_temporary(staged.dir.fd, staged.tmp, staged.log, text, umask, failed));
    if (staged.file.fd < 0) return failed_outcome(std::move(outcome), std::move(*failed));
    outcome.status = ReplaceOutcome::kStaged;
    return outcome;
}

StoreOutcome stage_store(const Target& target, StagedLog& staged, std::string_view store_text,
                         mode_t umask) {
    const std::string shown_tmp = temporary_name(target, TargetFile::kBill);
    if (staged.dir.fd < 0) {
        if (std::optional<SystemFailure> failed = open_staging(target, staged)) {
            return store_failure(shown_tmp, std::move(*failed));
        }
    }
    const TargetFileRow& row = target_file(TargetFile::kBill);
    StagedStore& s = staged.store;
    s = StagedStore{};
    s.tmp = beside_log(staged.log, row.temporary_suffix);
    s.store = beside_log(staged.log, row.suffix);
    s.shown_tmp = shown_tmp;
    s.shown_store = file_name(target, TargetFile::kBill);
    std::optional<SystemFailure> failed;
    s.file.reset(write_temporary(staged.dir.fd, s.tmp, s.store, store_text, umask, failed));
    if (s.file.fd < 0) {
        s.file.reset();
        return store_failure(s.shown_tmp, std::move(*failed));
    }
    return store_outcome(StoreOutcome::kStaged);
}

std::optional<SystemFailure> flush_staged_log(StagedLog& staged) {
    if (sys::fsync(staged.file.fd) != 0) return SystemFailure{Step::kFsync, errno, ""};
    return std::nullopt;
}

StoreOutcome flush_staged_store(StagedLog& staged) {
    StagedStore& s = staged.store;
    if (sys::fsync(s.file.fd) != 0) {
        StoreOutcome lost = store_failure(s.shown_tmp, SystemFailure{Step::kFsync, errno, ""});
        discard_staged_store(staged);
        return lost;
    }
    return store_outcome(StoreOutcome::kStaged);
}

ReplaceOutcome commit_staged_log(StagedLog& staged) {
    ReplaceOutcome outcome;
    outcome.temporary = staged.shown_tmp;
    if (std::optional<SystemFailure> moved = still_ours(staged)) {
        discard_staged_log(staged);
        return failed_outcome(std::move(outcome), std::move(*moved));
    }
    const int dir = staged.dir.fd;
    if (sys::close(std::exchange(staged.file.fd, AT_FDCWD)) != 0) {
        const int error = errno;
        sys::unlinkat(dir, staged.tmp.c_str(), 0);
        discard_staged_store(staged);
        return failed_outcome(std::move(outcome), SystemFailure{Step::kClose, error, ""});
    }
    const Rotation rotation = rotate_into_place(dir, {staged.tmp, staged.log, staged.old});
    outcome.warnings = rotation_warnings(rotation, staged);
    if (!rotation.in_place) {
        // Nothing was recorded: the log stays as it was, and no store may
        // count what it does not hold.
        outcome.status = ReplaceOutcome::kNotInPlace;
        outcome.failure = *rotation.failure;
        sys::unlinkat(dir, staged.tmp.c_str(), 0);
        if (staged.store.file.fd >= 0) {
            discard_staged_store(staged);
            outcome.store.status = StoreOutcome::kLogNotInPlace;
        }
        return outcome;
    }
    if (staged.store.file.fd >= 0) outcome.store = commit_staged_store(staged);
    return outcome;
}

StoreOutcome commit_staged_store(StagedLog& staged) {
    StagedStore& s = staged.store;
    const int dir = staged.dir.fd;
    if (std::optional<SystemFailure> moved = still_ours(dir, s.tmp, s.file.fd)) {
        discard_staged_store(staged);
        return store_failure(s.shown_tmp, std::move(*moved));
    }
    if (sys::close(std::exchange(s.file.fd, AT_FDCWD)) != 0) {
        const int error = errno;
        sys::unlinkat(dir, s.tmp.c_str(), 0);
        return store_failure(s.shown_tmp, SystemFailure{Step::kClose, error, ""});
    }
    if (std::optional<SystemFailure> refused = rename_over(dir, s.tmp, s.store)) {
        sys::unlinkat(dir, s.tmp.c_str(), 0);
        return store_failure(s.shown_store, std::move(*refused));
    }
    return store_outcome(StoreOutcome::kReplaced);
}

void discard_staged_store(StagedLog& staged) {
    StagedStore& s = staged.store;
    if (s.file.fd >= 0 && !still_ours(staged.dir.fd, s.tmp, s.file.fd)) {
        sys::unlinkat(staged.dir.fd, s.tmp.c_str(), 0);
    }
    s.file.reset();
}

void discard_staged_log(StagedLog& staged) {
    if (staged.file.fd >= 0 && !still_ours(staged)) {
        sys::unlinkat(staged.dir.fd, staged.tmp.c_str(), 0);
    }
    staged.file.reset();
    discard_staged_store(staged);
}

ReplaceOutcome replace_log(const Target& target, std::string_view text, mode_t umask) {
    return replace_durably(target, text, nullptr, umask);
}

ReplaceOutcome replace_log_and_store(const Target& target, std::string_view text,
                                     std::string_view store_text, mode_t umask) {
    return replace_durably(target, text, &store_text, umask);
}

std::optional<SystemFailure> replace_store(const Target& target, std::string_view store_text,
                                           mode_t umask) {
    StagedLog staged;
    StoreOutcome store = stage_store(target, staged, store_text, umask);
    if (store.status == StoreOutcome::kStaged) store = flush_staged_store(staged);
    if (store.status == StoreOutcome::kStaged) store = commit_staged_store(staged);
    if (store.status == StoreOutcome::kNotReplaced) return store.failure;
    make_renames_durable(staged);
    return std::nullopt;
}

namespace {

// The name of a file beside the log `log_name` (<last>.log) in its
// directory, by its suffix.
std::string beside_log(const std::string& log_name, const char* suffix) {
    const std::size_t log_suffix = std::strlen(target_file(TargetFile::kLog).suffix);
    return log_name.substr(0, log_name.size() - log_suffix) + suffix;
}

}  // namespace

}  // namespace korvel::store
