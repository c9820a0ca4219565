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
// Throws Fatal{1} when the backup's rows are out of order.
void readfile(Log& log, const Target& target, int64_t NOW);

}  // namespace korvel
