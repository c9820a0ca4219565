// A log cut short (a partial copy restored over it, a truncated file) beside
// the backup that still holds its older history: the next update would
// rebuild the tiers from what the log kept and rotate the backup away with
// the rest. An update always writes a log in its tiers that ends in a line
// feed, so only a log that is not, or does not, has its backup looked at.
// Whether it is in the tiers is told by their extent alone (layout.h): a
// log that reaches as far back as the tiers lost none of its older history,
// whatever its rows between, and every update asks.
#pragma once

#include "log/history.h"
#include "log/load.h"
#include "store/target.h"

namespace korvel::log {

// Whether `log`, loaded from the file that gave `read`, may be a cut piece
// of a log: without the extent of an update's tiers, or its last line
// without its line feed. Pure, and all the common path asks.
bool may_be_cut_short(const Log& log, const FileResult& read);

// Whether `backup` is in an update's tiers and holds older history than
// `log` (loaded as may_be_cut_short says): its oldest row is older than the
// oldest row the log holds whole. A last line without its line feed may be
// cut, so its row does not count; rows a log without any of its own was
// given at load are none of its history. Pure.
bool holds_older_history(const Log& backup, const Log& log, const FileResult& read);

// The update's question before it rotates the backup away: reads the
// target's backup only when `log` may be cut short. A backup that does not
// load holds nothing the update could keep.
bool backup_holds_older_history(const store::Target& target, const Log& log,
                                const FileResult& read);

}  // namespace korvel::log
