// The text of a log, parsed one line at a time: the reader feeds lines as
// its chunks bring them in, and parse_log feeds a whole text held in memory,
// so both load a file by exactly the same rules. Rows as the writer writes
// them are taken straight from the text, without splitting it into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/history.h"
#include "log/load_notice.h"
#include "log/row_text.h"
#include "consolidate.h"
#include "log_scan.h"
#include "number_text.h"

namespace korvel::log {

// Longest text whose rows' lines are kept for the writer to copy: line 1
// (a time and two counter texts, 421 characters at most) and the most rows
// an update writes, each five numbers with their separators. No log the
// writer makes is longer, so the kept text costs about what the rows do.
constexpr std::size_t kMaxKeptText = kInt64Chars + 2 * (1 + kMaxCounterText) + 1 +
                                     kMaxNewRows * kRowNumbers * (kInt64Chars + 1);
// Room left unfilled before a kept text, where the writer starts the new
// text: its line 1 and some thirty rows more than the old text had before
// the lines it copies.
constexpr std::size_t kRewriteRoom = 4096;
static_assert(kRewriteRoom + kMaxKeptText <= RowText::kMaxSize);

// A notice of `kind`; `value` as LoadNotice says for that kind.
LoadNotice make_notice(LoadNotice::Kind kind, const std::string& file = "", int64_t value = 0);

// Where the rows' lines lie in the text they are read from, while it is
// kept: the reader keeps a text it holds whole, never one read in chunks.
struct KeptLines {
    const char* text = nullptr;      // the start of its storage; null: nothing is kept
    const char* last_end = nullptr;  // the end of the last line kept, or of line 1
    std::size_t rows_begin = 0;
    std::unique_ptr<RowText::Line[]> lines;  // one for each of rows 0 to room - 1
    std::size_t room = 0;
};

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
    // A line 1 too long to be one was judged from its start: the rest of it,
    // up to its newline, is passed over.
    bool skipping_line = false;
    bool ends_mid_line = false;  // the last line fed had no newline

    KeptLines kept = {};
};

// Keeps the rows' lines of a text of `size` bytes in `storage`, which every
// line fed from now on lies in.
void keep_lines(LogParser& p, const char* storage, std::size_t size);

// Stops keeping them: the text is about to move.
void drop_lines(LogParser& p);

// Feeds the next line, without its newline; `length` counts the newline when
// there is one. Returns false once the parse wants no more lines.
bool parse_line(LogParser& p, std::string_view line, std::size_t length);

// Feeds the complete lines at the front of `text` and returns the bytes
// they took, all of them or up to the line that ended the parse. `text`
// must be followed by kScanPadding zero bytes.
std::size_t parse_lines(LogParser& p, std::string_view text);

// Ends the parse after the last line fed: a text without any line has an
// empty line 1.
FileLoad finish(LogParser& p);

// After finish: a file that loaded while its lines were kept gives the log
// its text, fed from `begin` to `end` of `storage`.
void hand_over_text(LogParser& p, std::unique_ptr<char[]>&& storage, std::size_t begin,
                    std::size_t end);

// How much of an unfinished line the parser needs to judge it: of line 1
// and of a row line no more than makes it too long to be one.
std::size_t longest_line_wanted(const LogParser& p);

}  // namespace korvel::log
