// A target as a value: the directory a run was given, held open, and the
// base name its files are named from, with the one table of those files.
// Every name a run uses is walked from that directory; the process's
// working directory is never changed, so one process can serve many runs.
// A Target is used by one thread at a time; the table is constant.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>

#include "base/system_failure.h"
#include "base/unique_fd.h"

namespace korvel::store {

enum class TargetFile { kLog, kBackup, kLock, kBill };

// One of a target's files: <base> + suffix, and where a new version of it
// is written before a rename puts it in place, if it ever is.
struct TargetFileRow {
    TargetFile file;
    const char* suffix;
    const char* temporary_suffix;  // nullptr: never replaced through a temporary
};

// Every file that is a target's history, its lock or its billing store (kept
// only for targets that have one), and so one no image or export may be
// written over.
inline constexpr TargetFileRow kTargetFiles[] = {
    {TargetFile::kLog, ".log", ".tmp"},
    {TargetFile::kBackup, ".old", nullptr},
    {TargetFile::kLock, ".lock", nullptr},
    {TargetFile::kBill, ".bill", ".bill.tmp"},
};

// The table's row of `file`.
const TargetFileRow& target_file(TargetFile file);

struct Target {
    base::UniqueFd dir;     // the run's directory (O_PATH), or AT_FDCWD
    std::string base_name;  // as given; it may name a subdirectory
};

// <base> + the file's suffix: the name as messages show it, walked from dir.
std::string file_name(const Target& target, TargetFile file);
// <base> + the file's temporary suffix; the file must have one.
std::string temporary_name(const Target& target, TargetFile file);

// Opens `directory` as a run's directory: found as chdir would find it,
// and refused as chdir would refuse it, also a directory this account may
// not search. 0, or the errno.
int open_run_directory(const std::string& directory, base::UniqueFd& dir);

// What makes two names one target: the directory that holds its files
// (device and inode) and the last part of the base name.
struct TargetIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    bool operator==(const TargetIdentity&) const = default;
};

// The identity of `target`, or none when the directory of its files cannot
// be reached.
std::optional<TargetIdentity> identify(const Target& target);

}  // namespace korvel::store
