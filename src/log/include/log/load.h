// Loading a target's log: the reading side of the text format, the fallback
// from <base>.log to <base>.old to a fresh history, and the growth of the
// storage. Loading reports what it met as notices; it never prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_failure.h"
#include "log/history.h"

namespace korvel::log {

// Something loading met, in the order it met it.
struct LoadNotice {
    enum Kind {
        kBadSampleLine,     // line 1 of `file` is not time, in, out
        kNotARow,           // line `value` is not a history row
        kOutOfOrder,        // a row of time `value` is newer than the one before
        kTooManyRows,       // the row cap: the rest of `file` is left out
        kNoMemoryForRows,   // no memory to grow the storage: the rest of `file` is left out
        kPrimaryNotLoaded,  // the log did not load; the backup is tried
        kBackupNotLoaded,   // the backup did not load either
        kUnreadable,        // `file` is there but cannot be read
        kOutOfMemory,       // no memory to read `file`
        kDamagedKept,       // neither loaded and `file` holds history: no fresh start
    };
    Kind kind = kBadSampleLine;
    std::string file;    // all but kNotARow, kOutOfOrder and the two not-loaded kinds
    int64_t value = 0;   // kNotARow: the line's number; kOutOfOrder: the row's time
    int64_t line = 0;    // kNotARow, kOutOfOrder: the line's number
    base::SystemFailure failure;  // kUnreadable: which step failed, and why
};

// What became of one file.
enum class FileLoad {
    kLoaded,
    kNotLoaded,   // no such file, or a bad line 1
    kCorrupt,     // a line that is no row, or rows out of order
    kUnreadable,  // there but not readable, or no memory to read it
};

// Loads one file into `log`, appending what it met to `notices`. `log` must
// be fresh (its rows zero): rows are stored only once accepted, so the
// storage past the loaded ones stays as it was.
FileLoad load_file(Log& log, const std::string& file, std::vector<LoadNotice>& notices);

// What one file gave: its result, and whether a line after line 1 holds
// anything but white space, which is history a fresh start would lose.
struct FileResult {
    FileLoad load = FileLoad::kNotLoaded;
    bool holds_history = false;
};

// load_file, telling also whether the file holds history.
FileResult load_file_result(Log& log, const std::string& file, std::vector<LoadNotice>& notices);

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
};

// Loads <base_name>.log into a fresh `log`, falling back to
// <base_name>.old, then to a fresh history ending 300 seconds before
// `sample_time` unless a file that did not load holds history. A file that loads without rows keeps its line 1 and gets
// the fresh rows.
LoadOutcome load_log(Log& log, const std::string& base_name, int64_t sample_time);

}  // namespace korvel::log
