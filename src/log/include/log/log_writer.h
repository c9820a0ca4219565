// The writing side of the log: its text, built in one buffer, and the
// durable replacement of <base>.log through <base>.tmp, keeping the previous
// log as <base>.old so a power cut always leaves one loadable file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_failure.h"
#include "log/history.h"

namespace korvel::log {

// Line 1 (time and the two raw counter texts), then one line per row:
// time, in, out, in_peak, out_peak, all plain signed decimal.
std::string format_log(int64_t time, std::string_view in, std::string_view out,
                       std::span<const Row> rows);

// A log's text in storage of its own.
struct LogText {
    std::unique_ptr<char[]> storage;
    std::size_t size = 0;
    std::string_view view() const { return {storage.get(), size}; }
};

// The text format_log gives, made from the history `loaded` holds: the line
// of every row that is one of its rows and was read as the writer writes it
// is copied from the text it was read from, and that text's storage takes
// the new text where it can, so that an update holds one text, not two. It
// takes `loaded`'s kept text over; nothing is read or written but memory.
LogText rewrite_text(int64_t time, std::string_view in, std::string_view out,
                     std::span<const Row> rows, Log& loaded);

// A step of the rotation that failed; the next step runs all the same.
struct RotationWarning {
    enum Kind { kCannotRemove, kCannotRename } kind = kCannotRemove;
    std::string from;  // the file removed, or renamed
    std::string to;    // kCannotRename: the name it was to take
};

struct ReplaceOutcome {
    enum Status {
        kReplaced,
        kCannotCreate,  // the temporary file could not be created
        kCannotWrite,   // writing, syncing or closing it failed
    };
    Status status = kReplaced;
    std::string temporary;         // the temporary file's name
    base::SystemFailure failure;   // kCannotCreate, kCannotWrite: the step and its errno
    std::vector<RotationWarning> warnings;  // kReplaced
};

// Writes `text` to a new <base_name>.tmp (a stale one is removed first),
// with the permission bits of the log it replaces, flushed to disk; then
// rotates .tmp -> .log -> .old. When the temporary file cannot be created
// or written, the log and backup are untouched and no .tmp is left.
ReplaceOutcome replace_log(const std::string& base_name, std::string_view text);

}  // namespace korvel::log
