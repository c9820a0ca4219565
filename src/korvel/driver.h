// The command driver: start-up and the left-to-right command loop over the
// words of one run's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvel/settings.h"
#include "log/history.h"

namespace korvel {

// The whole state of one run.
struct Run {
    Target target;
    std::string routerpath;
    int64_t NOW = 0;
    Settings settings;
    Log log;
    bool refused_updates = false;  // an update left its log unchanged
};

// Exit statuses of a run.
constexpr int kStatusDone = 0;     // every command carried out
constexpr int kStatusFailed = 1;   // the run stopped at a failure
constexpr int kStatusRefused = 2;  // carried out, but an update was refused

// Sample times must lie after this instant (1979-12-30 00:00:00 UTC), so a
// small third word is taken as the first command instead.
constexpr int64_t kSampleTimeThreshold = 315360000;

// Runs the words of a command line (word 0 the program name). Returns the
// exit status, or throws Fatal.
int run(const std::vector<std::string>& words);

// Executes the command whose word is words[argi]; returns the number of
// words it consumed, itself included.
std::size_t run_command(Run& r, const std::vector<std::string>& words, std::size_t argi);

}  // namespace korvel
