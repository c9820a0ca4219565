// The text of a log, parsed one line at a time: the reader feeds lines as
// its chunks bring them in, and parse_log feeds a whole text held in memory,
// so both load a file by exactly the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/history.h"
#include "log/load.h"

namespace korvel::log {

// A notice of `kind`; `value` as LoadNotice says for that kind.
LoadNotice make_notice(LoadNotice::Kind kind, const std::string& file = "", int64_t value = 0);

// One file's parse so far. The first line fed clears `log`'s rows.
struct LogParser {
    Log& log;
    std::vector<LoadNotice>& notices;
    const std::string& file;
    int64_t line_number = 0;  // of the last line fed
    int64_t bound = 0;        // no row may be newer than this
    bool done = false;        // a line ended the parse; nothing more is read
    FileLoad result = FileLoad::kLoaded;
    // A line after line 1 holds something other than white space: history
    // that a fresh start would lose. After a bad line the parse reads on
    // only until it knows this.
    bool holds_history = false;
    bool seeking_history = false;
};

// Feeds the next line, without its newline; `length` counts the newline when
// there is one. Returns false once the parse wants no more lines.
bool parse_line(LogParser& p, std::string_view line, std::size_t length);

// Ends the parse after the last line fed: a text without any line has an
// empty line 1.
FileLoad finish(LogParser& p);

// How much of an unfinished line the parser needs to judge it: all of line
// 1, but of a row line no more than makes it too long to be one.
std::size_t longest_line_wanted(const LogParser& p);

}  // namespace korvel::log
