// Loading a target's log: the reading side of the text format, the fallback
// from <base>.log to <base>.old to a fresh history, and the growth of the
// storage. Loading reports what it met as notices; it never prints. It
// keeps no state: any thread may load, each into its own Log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/history.h"
#include "log/load_notice.h"
#include "store/target.h"

namespace korvel::log {

// Loads one file, its name walked from the directory `dir` (or AT_FDCWD),
// into `log`, appending what it met to `notices`. `log` must be fresh (its
// rows zero): rows are stored only once accepted, so the storage past the
// loaded ones stays as it was.
FileLoad load_file(Log& log, int dir, const std::string& file, std::vector<LoadNotice>& notices);

// What one file gave: its result, and whether a line after line 1 holds
// anything but white space, which is history a fresh start would lose.
struct FileResult {
    FileLoad load = FileLoad::kNotLoaded;
    bool holds_history = false;
    bool ends_mid_line = false;  // its last byte is no line feed: its last line may be cut
};

// load_file, telling also whether the file holds history.
FileResult load_file_result(Log& log, int dir, const std::string& file,
                            std::vector<LoadNotice>& notices);

// Which history a run goes on with, from what the log and the backup gave.
enum class LoadChoice {
    kLog,            // the log loaded
    kBackup,         // the log did not, the backup did
    kUnreadable,     // a file is there but cannot be read: the run ends
    kCorruptBackup,  // neither loaded and the backup is corrupt: the run ends
    kDamagedLog,     // neither loaded and the log holds history: the run ends
    kDamagedBackup,  // neither loaded and the backup alone holds history: the run ends
    kFresh,          // neither loaded nor holds history: a fresh history
};

// True when the log's result decides alone and the backup is not read.
bool log_decides(FileLoad log);

// The one rule both a run and the check follow. `backup` matters only when
// log_decides(log.load) is false.
LoadChoice choose_load(const FileResult& log, const FileResult& backup);

// Loads the text of a file named `file` (the name is for the notices) by the
// same rules, without reading anything.
FileLoad parse_log(std::string_view text, const std::string& file, Log& log,
                   std::vector<LoadNotice>& notices);

struct LoadOutcome {
    // False: the run must end here. A corrupt backup, a log or backup that
    // exists but cannot be read, or one holding history that did not load:
    // starting afresh would replace it.
    bool loaded = true;
    bool fresh = false;  // neither file loaded: the history was started fresh
    std::vector<LoadNotice> notices;
    // The file that loaded without its older rows, for want of memory to
    // hold them, or empty. Writing the history would lose them.
    std::string rows_lost_to_memory;
    FileResult primary;  // what the log gave; kLoaded: the history is the log's
};

// Loads the target's log into a fresh `log`, falling back to its backup,
// then to a fresh history ending 300 seconds before `sample_time` unless a
// file that did not load holds history. A file that loads without rows
// keeps its line 1 and gets the fresh rows.
LoadOutcome load_log(Log& log, const store::Target& target, int64_t sample_time);

}  // namespace korvel::log
