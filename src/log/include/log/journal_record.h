// The lines of a target's sample journal: a first line naming the log the
// records extend, then one record per accepted update, each line ending in
// a CRC-32 of its own text, so that a line cut short or mixed with other
// bytes by a crash is told from one that was written whole. Pure functions
// of text and values; any thread may call them.
//
//   korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 654321
//   9a8b7c6d
//       the version; the log's length and CRC-32; the earliest time its next
//       update may take; its line 1 (time and the two counter words); the
//       line's CRC
//   1700000300 u 124456 655321 12500000 5e6f7a8b
//       the sample's time; the update's letter with "z" when a rejected
//       rate becomes 0 and "0" when it subtracted "0" counters (it followed
//       an amount or gauge in its run); the two counter words as given; the
//       largest acceptable rate; the line's CRC
//
// Every line ends with a line feed, its words separated by one blank, its
// CRC in eight lower-case hexadecimal digits over the text before the blank
// that precedes it. Each line has one text: a line that does not read back
// as the same bytes is not a good line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/counter_difference.h"
#include "log/history.h"
#include "log/new_sample.h"

namespace korvel::log {

// The longest lines the writer makes, their line feeds included: every
// number at its widest, every counter word of kMaxCounterDigits and a sign.
constexpr std::size_t kMaxCounterWord = kMaxCounterDigits + 1;
constexpr std::size_t kMaxRecordLine =
    20 + 1 + 3 + 1 + kMaxCounterWord + 1 + kMaxCounterWord + 1 + 20 + 1 + 8 + 1;
constexpr std::size_t kMaxHeaderLine = 14 + 1 + 1 + 1 + 20 + 1 + 8 + 1 + 20 + 1 + 20 + 1 +
                                       kMaxCounterWord + 1 + kMaxCounterWord + 1 + 20 + 1 + 20 + 1 +
                                       20 + 1 + 8 + 1;

// What the file system said of the log file when its journal was started
// or emptied. A writer that finds the file so still knows its text without
// reading it: any write or rename of the file changes its change time.
struct LogSeal {
    uint64_t inode = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const LogSeal&) const = default;
};

// The log a journal's records apply to, named by what a reader can check
// against the text it loaded: its length and CRC-32 (equal times and equal
// counters are legal in a log, so no sample can tell one log from the
// next), the time bound of its next update and its line 1; and the seal.
struct JournalBase {
    std::size_t log_bytes = 0;
    uint32_t log_crc = 0;
    int64_t earliest = 0;  // the earliest time its next update may take
    RawSample line_one;    // as the file holds it
    LogSeal seal;          // all 0: none
};

// One accepted update, as its run planned it.
struct JournalRecord {
    NewSample sample;
    // The run held "0" as the previous counters when it planned this
    // update (an amount or gauge came before it in the same run), where
    // the log would hold the words given.
    bool previous_counters_zero = false;
};

// The CRC-32 every line and the log's text are checked with.
uint32_t journal_crc(std::string_view text);

// The first line naming `base`, its line feed included. Empty when `base`
// cannot be named: its line 1 holds words no update takes.
std::string header_line(const JournalBase& base);

// The line of `record`, its line feed included. Empty when the record
// holds words no update takes.
std::string record_line(const JournalRecord& record);

// The value a line (without its line feed) holds, when it is the good line
// header_line or record_line writes for it.
std::optional<JournalBase> parse_header_line(std::string_view line);
std::optional<JournalRecord> parse_record_line(std::string_view line);

}  // namespace korvel::log
