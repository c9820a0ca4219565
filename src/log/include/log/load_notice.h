// What loading one file met and what became of it: the parser records
// these as it reads, the loader and the check decide from them, the driver
// says them. Plain values any thread may hold.
#pragma once

#include <cstdint>
#include <string>

#include "base/system_failure.h"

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

}  // namespace korvel::log
