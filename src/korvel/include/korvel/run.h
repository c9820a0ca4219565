// The whole state of one run once its target is locked: what the commands
// read and change from left to right. It holds its target and its context
// by pointer, so a test can run the setting commands on a bare Run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvel/run_billing.h"
#include "korvel/run_context.h"
#include "korvel/settings.h"
#include "log/history.h"
#include "log/load.h"
#include "store/target.h"

namespace korvel {

struct Run {
    RunContext* context = nullptr;        // where it speaks, writes and commits
    const store::Target* target = nullptr;  // whose log it updates, where its files go
    Speaker speaker;            // word 0 and the base name, for every message
    int64_t sample_time = 0;    // the time of the run: word 3, the clock, or "t"
    Settings settings;
    log::Log log;
    // Line 1 as the log file holds it; exports show these words.
    log::RawSample written_sample;
    // Started fresh at load and not written by an update since: no history.
    bool fresh_history = false;
    bool refused_update = false;  // an update left its log unchanged
    // The file that loaded without its older rows for want of memory, or
    // empty: no command may write the history that lacks them.
    std::string rows_lost_to_memory;
    // What <base>.log gave at load while memory holds its history, until an
    // update of the run writes: that update must not rotate away a backup
    // that holds older history than a log cut short.
    std::optional<log::FileResult> loaded_log;
    RunBilling billing;  // the target's billing store, once a command read it
};

}  // namespace korvel
