// What every in-process benchmark starts from: a scratch directory (in
// memory where the system has one, so no fsync is timed), a full synthetic
// log in it, and that log loaded. Whole runs with real disks are bench/run's.
#pragma once

#include <cstdint>
#include <string>

#include "log/history.h"

namespace korvel::bench {

// The newest sample of the synthetic log, and the time of the update and
// the graphs that the benchmarks run on it.
constexpr int64_t kNewest = 1000000000;
constexpr int64_t kNow = kNewest + 300;

// The scratch directory (also the current directory while benchmarks run).
const std::string& scratch_dir();

// "target.log" in the scratch directory, written once at start-up.
const std::string& full_log_path();

// The target's base name: its files are target.log and so on.
const std::string& bench_base_name();

// A fresh copy of the full log as loading reads it.
log::Log load_full_log();

}  // namespace korvel::bench
