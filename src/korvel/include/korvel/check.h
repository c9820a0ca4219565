// The health check of a directory's logs: for each target, whether its log
// and backup load, what the next update would make of them and how to
// recover. It reads as the loader reads and writes nothing; it never prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/history.h"

namespace korvel {

constexpr int64_t kDefaultStaleSeconds = 3600;

struct CheckRequest {
    bool json = false;
    int64_t stale_seconds = kDefaultStaleSeconds;
    std::string directory;
    std::vector<std::string> names;  // none: every target in the directory
};

// The words after "--check" (words[first] on); nothing for a usage error.
std::optional<CheckRequest> parse_check(const std::vector<std::string>& words, std::size_t first);

// What one of a target's two files gave.
struct FileCheck {
    enum State { kLoads, kMissing, kFails } state = kMissing;
    std::string reason;  // kMissing, kFails: why, in the loader's words
    int64_t line = 0;    // kFails: the line it failed at; 0 for none
};

enum class Health { kOk, kWarning, kDamaged };

struct TargetCheck {
    std::string target;
    Health state = Health::kOk;
    FileCheck log;
    FileCheck backup;
    int rows = 0;            // of the history the next update goes on from
    bool layout_ok = false;  // those rows are in an update's tiers
    bool has_sample = false; // some file loads, so the next three mean something
    int64_t newest_sample = 0;
    int64_t age_seconds = 0;  // negative when the sample lies ahead of the clock
    std::vector<std::string> details;
};

// Storage kept from one target to the next, so a check of thousands of
// logs does not allocate two histories for each.
struct CheckScratch {
    log::Log log;
    log::Log backup;
};

// Checks the target `base` in the working directory against the clock
// `now`. `unlocked` says the target's lock was busy past the wait limit.
TargetCheck check_target(const std::string& base, int64_t now, int64_t stale_seconds,
                         bool unlocked, CheckScratch& scratch);

// The base names of every .log and .old in the working directory, in byte
// order; nothing, with `error` set, when the directory cannot be read.
std::optional<std::vector<std::string>> list_targets(int& error);

// "--check" mode: the whole run, its words as the driver got them.
int run_check(const std::vector<std::string>& words);

}  // namespace korvel
