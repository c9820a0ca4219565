// Loading a target's log: the text format's reading side, the fallback from
// <base>.log to <base>.old to a fresh history, and the growth of the storage.
#pragma once

#include <cstdint>
#include <string>

#include "log/history.h"

namespace korvel {

// Results of readhist besides 0 (loaded).
constexpr int kNotLoaded = 1;   // no such file, or line 1 is bad
constexpr int kCorrupt = 2;     // rows out of order or not a history row
constexpr int kUnreadable = 3;  // there but not readable; its message is written

// Loads one file into log: 0, or one of the results above.
int readhist(Log& log, const Target& target, const std::string& file);

// Loads <router>.log, falling back to <router>.old, then to a fresh history.
// A file that loads without rows keeps its line 1 and gets the fresh rows.
// Throws Fatal{1} when the backup is corrupt, or when either file exists
// but cannot be read: then nothing may replace it.
void readfile(Log& log, const Target& target, int64_t NOW);

}  // namespace korvel
