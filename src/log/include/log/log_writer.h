// The writing side of the log: its text, built in one buffer, mostly of
// lines copied from the text the log was read from. Putting that text in
// place of the log is the store's (store/log_replacement.h). Nothing is
// shared: any thread may make its own target's text, one thread each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace korvel::log
