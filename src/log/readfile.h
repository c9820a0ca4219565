// Loading a target's log: the text format's reading side, the fallback from
// <base>.log to <base>.old to a fresh history, and the growth of the storage.
#pragma once

#include <cstdint>
#include <string>

#include "log/history.h"

namespace korvel {

// Loads one file into log. 0: loaded; 1: cannot be opened or line 1 is bad;
// 2: rows out of order or not a history row.
int readhist(Log& log, const Target& target, const std::string& file);

// Loads <router>.log, falling back to <router>.old, then to a fresh history.
// A file that loads without rows keeps its line 1 and gets the fresh rows.
// Throws Fatal{1} when the backup is corrupt (readhist result 2).
void readfile(Log& log, const Target& target, int64_t NOW);

}  // namespace korvel
