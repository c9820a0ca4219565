// The command driver: start-up and the left-to-right command loop over the
// words of one run's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvel/rand_sequence.h"
#include "korvel/report.h"
#include "korvel/settings.h"
#include "log/history.h"

namespace korvel {

// The whole state of one run.
struct Run {
    Speaker speaker;            // word 0 and the base name, for every message
    int64_t sample_time = 0;    // the time of the run: word 3, the clock, or "t"
    Settings settings;
    log::Log log;
    // Line 1 as the log file holds it; exports show these words.
    log::RawSample written_sample;
    // Started fresh at load and not written by an update since: no history.
    bool fresh_history = false;
    bool refused_update = false;  // an update left its log unchanged
    RandSequence random = unseeded_rand();  // the test data's
    // The file that loaded without its older rows for want of memory, or
    // empty: no command may write the history that lacks them.
    std::string rows_lost_to_memory;
};

// Sample times must lie after this instant (1979-12-30 00:00:00 UTC), so a
// small third word is taken as the first command instead.
constexpr int64_t kSampleTimeThreshold = 315360000;

// Runs the words of a command line (word 0 the program name) and returns
// the exit status.
int run(const std::vector<std::string>& words);

// What one command did: the words it consumed, itself included, and what
// its outcome means for the run.
struct CommandStep {
    std::size_t used = 0;
    Verdict verdict = Verdict::kGoOn;
};

// Executes the command whose word is words[argi].
CommandStep run_command(Run& r, const std::vector<std::string>& words, std::size_t argi);

}  // namespace korvel
