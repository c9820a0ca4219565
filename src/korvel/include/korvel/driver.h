// The command driver: start-up and the left-to-right command loop over the
// words of one run's command line, in two halves a batch can hold apart:
// up to the target (modes, usage, the base name, the directory) and, once
// the target is locked, the run itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel/run.h"
#include "korvel/run_context.h"
#include "korvel/verdict.h"
#include "store/lock.h"
#include "store/target.h"

namespace korvel {

// Sample times must lie after this instant (1979-12-30 00:00:00 UTC), so a
// small third word is taken as the first command instead.
constexpr int64_t kSampleTimeThreshold = 315360000;

// Runs the words of a command line (word 0 the program name) and returns
// the exit status.
int run(RunContext& c, const std::vector<std::string>& words);

// The first half: a run that ends before its target (a mode, the usage, a
// name no target has, a directory it cannot enter) has its status in
// `ended`; any other has its target, its directory open.
struct RunStart {
    std::optional<int> ended;
    store::Target target;
    Speaker speaker;
};
RunStart start_run(RunContext& c, const std::vector<std::string>& words);

// Says what taking the lock gave; false when the run ends there.
bool lock_taken(RunContext& c, const RunStart& start, const store::LockOutcome& lock);

// The second half, with the lock held: storage, time, the log, the
// commands. Returns the exit status.
int carry_out(RunContext& c, const RunStart& start, const std::vector<std::string>& words);

// Executes the command whose word is words[argi].
CommandStep run_command(Run& r, const std::vector<std::string>& words, std::size_t argi);

}  // namespace korvel
