// What a run is handed instead of the process: where its summary lines and
// messages go, the clock and the time zone, how long it waits for a lock,
// its own test-data sequence, the umask read once at start-up, and where
// its updates are committed. main() makes one for the process; a batch makes one per line,
// so nothing one run does reaches the next but through the files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "korvel/rand_sequence.h"

namespace korvel {

struct Committer;

// The run's time zone as a billing store records it: TZ's value (empty
// too), or without TZ the system's zone name, from /etc/localtime.
std::string system_zone();

// A stream the run writes to: straight through to `stream`, or kept in
// `collected` for a batch to write out with the run's reply.
struct Output {
    std::FILE* stream = nullptr;
    std::string* collected = nullptr;
};

void write_output(Output& output, std::string_view text);
void print_output(Output& output, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether all that was written has been taken; `error` is then the errno.
bool flush_output(Output& output, int& error);

struct RunContext {
    Output out;  // summary lines, exports to "-", --help and --version
    Output err;  // messages
    int64_t (*clock)() = nullptr;  // the time of a run not given one
    std::string (*zone)() = system_zone;  // asked only by runs of a target with a store
    std::chrono::nanoseconds lock_timeout{};
    RandSequence random = unseeded_rand();  // the test data's
    mode_t umask = 0;
    // Where an update's new log goes to be committed with a group's; none:
    // each update is durable on its own before the next command.
    Committer* committer = nullptr;
};

// Who speaks and for which target: every message names one or both.
struct Speaker {
    std::string program;    // word 0 of the command line
    std::string base_name;  // the target's
};

// The seconds since the epoch, from the system's clock.
int64_t system_clock();

// The process's own: standard output and error, the system's clock, the
// KORVEL_LOCK_TIMEOUT setting and the umask, each read here once.
RunContext process_context();

}  // namespace korvel
