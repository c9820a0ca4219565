// The writing side of the log: its text, built in one buffer, and the
// durable replacement of <base>.log through <base>.tmp, keeping the previous
// log as <base>.old so a power cut always leaves one loadable file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/history.h"

namespace korvel {

// Line 1 (time and the two raw counter texts), then one line per row:
// time, in, out, inmax, outmax, all plain signed decimal.
std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       const std::vector<HISTORY>& rows);

// Writes `text` to a new <router>.tmp (a stale one is removed first), with
// the permission bits of the log it replaces, flushed to disk; then rotates
// .tmp -> .log -> .old. A file that cannot be created or written throws
// Fatal{1} after its message, with log and backup untouched and no .tmp
// left; a failed rotation step only warns.
void replace_log(const Target& target, const std::string& text);

}  // namespace korvel
