// One pass over the lines. After the first line that is not good the rest
// is only looked at for good records, which tell damage from a torn tail;
// nothing past kMaxJournalBytes is looked at, so a planted or runaway file
// costs a reader no more than the largest journal a writer makes.
#include "log/journal_text.h"

#include <algorithm>

namespace korvel::log {

namespace {

// The lines of a text one by one: a last line without its line feed is
// returned with `whole` false.
struct Lines {
    std::string_view text;
    std::size_t at = 0;
    std::size_t number = 0;

    struct Line {
        std::string_view text;  // without its line feed
        std::size_t offset = 0;
        bool whole = false;
    };

    bool done() const { return at >= text.size(); }
    Line next() {
        ++number;
        Line line;
        line.offset = at;
        const std::size_t end = text.find('\n', at);
        line.whole = end != std::string_view::npos;
        const std::size_t stop = line.whole ? end : text.size();
        line.text = text.substr(at, stop - at);
        at = line.whole ? end + 1 : text.size();
        return line;
    }
};

std::optional<JournalRecord> good_record(const Lines::Line& line) {
    // Longer than any record: no need to look.
    if (!line.whole || line.text.size() >= kMaxRecordLine) return std::nullopt;
    return parse_record_line(line.text);
}

std::size_t good_records_in(Lines& lines) {
    std::size_t good = 0;
    while (!lines.done()) {
        if (good_record(lines.next())) ++good;
    }
    return good;
}

}  // namespace

JournalRead read_journal(std::string_view text) {
    JournalRead read;
    const bool past_bytes = text.size() > kMaxJournalBytes;
    Lines lines{text.substr(0, std::min(text.size(), kMaxJournalBytes))};
    bool stopped = false;
    auto stop_at = [&](const Lines::Line& line, JournalRead::Status status) {
        read.status = status;
        read.bad_line = lines.number;
        read.bad_offset = line.offset;
        stopped = true;
    };
    if (!lines.done()) {
        const Lines::Line first = lines.next();
        if (first.whole && first.text.size() < kMaxHeaderLine)
            read.base = parse_header_line(first.text);
        if (read.base) {
            read.good_bytes = lines.at;
        } else {
            stop_at(first, JournalRead::kTornTail);
        }
    }
    while (!stopped && !lines.done()) {
        const Lines::Line line = lines.next();
        std::optional<JournalRecord> record = good_record(line);
        if (!record) {
            stop_at(line, JournalRead::kTornTail);
        } else if (read.records.size() == kMaxPendingRecords) {
            stop_at(line, JournalRead::kPastBound);
        } else {
            read.records.push_back(std::move(*record));
            read.good_bytes = lines.at;
        }
    }
    if (read.status == JournalRead::kTornTail) {
        read.good_after = good_records_in(lines);
        if (read.good_after > 0) read.status = JournalRead::kDamaged;
    }
    if (past_bytes && read.status != JournalRead::kDamaged &&
        read.status != JournalRead::kPastBound) {
        read.status = JournalRead::kPastBound;
        if (!stopped) {
            read.bad_line = lines.number + 1;
            read.bad_offset = lines.at;
        }
    }
    return read;
}

}  // namespace korvel::log
