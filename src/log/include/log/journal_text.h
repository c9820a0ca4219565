// Reading a whole sample journal: its first line and the records after it,
// up to the first line that is cut short or not good. A crash in the middle
// of an append leaves such a line at the end, and that sample was never
// acknowledged; a line that is not good with good records after it is no
// crash's work but damage, told with where it is. A pure function of the
// text; any thread may call it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "log/journal_record.h"

namespace korvel::log {

// Most records a journal may hold. A writer refuses a new sample rather
// than go past it (the fold that should have emptied the journal keeps
// failing): a day of five-minute samples, which every reader applies.
constexpr std::size_t kMaxPendingRecords = 288;

// The longest journal within that bound; a reader reads no further.
constexpr std::size_t kMaxJournalBytes = kMaxHeaderLine + kMaxPendingRecords * kMaxRecordLine;

struct JournalRead {
    enum Status {
        kWhole,      // every line is good; an empty text too
        kTornTail,   // the lines from `bad_line` on are cut short or not good, and no
                     // good record follows: an append a crash cut short
        kDamaged,    // line `bad_line` is not good and `good_after` good records
                     // follow it
        kPastBound,  // more than kMaxPendingRecords records, or more than
                     // kMaxJournalBytes: line `bad_line` is the first past the bound
    };
    Status status = kWhole;
    // The first line's, when it is good; absent for an empty text, and for
    // a first line cut short, which only the first append writes.
    std::optional<JournalBase> base;
    // The good records before the first line that is not one, in order.
    std::vector<JournalRecord> records;
    std::size_t good_bytes = 0;  // what those lines take: where the next line goes
    std::size_t bad_line = 0;    // counted from 1, the first line
    std::size_t bad_offset = 0;  // where that line begins
    std::size_t good_after = 0;
};

JournalRead read_journal(std::string_view text);

}  // namespace korvel::log
