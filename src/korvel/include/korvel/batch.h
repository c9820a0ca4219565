// "korvel --batch [FILE]": one run per input line, each as a separate
// process started with the same words would behave, with their updates
// made durable a group at a time (korvel/group_commit.h) and a reply per
// run on standard output, in input order.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "korvel/run_context.h"

namespace korvel {

// How long a line waits for its target's lock before the open group is
// committed, so that a lock another process holds never holds the group.
constexpr std::chrono::seconds kBatchLockWait{1};
// A group closes once no byte of input has come for this long, a line half
// read or not, so a caller that feeds lines one at a time, or in pieces,
// still gets each reply promptly.
constexpr std::chrono::milliseconds kGroupIdleWait{20};

// The whole mode, its words as the driver got them ("--batch" and FILE, or
// none, or "-", for standard input). 0 when the input was read to its end.
int run_batch(RunContext& c, const std::vector<std::string>& words);

}  // namespace korvel
