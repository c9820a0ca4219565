// The read rule over whole journals: a journal cut at every byte, with
// each tail a crash can leave, reads as the records written whole before
// the cut and a torn tail, never as damage; a bad line with good records
// after it is damage, told with where; a journal past its bound says so.
#include "log/journal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::log {
namespace {

const JournalBase kBase{107342, 0x1c2d3e4f, 1700000000, RawSample{1700000000, "123456", "654321"},
                        LogSeal{918273, 1700000000123456789, 1700000000223456789}};

// Twelve records of every kind and option, five minutes apart but for two
// at equal times, counters growing by different steps.
std::vector<JournalRecord> twelve_records() {
    std::vector<JournalRecord> records;
    for (int i = 0; i < 12; ++i) {
        JournalRecord r;
        r.sample.time = 1700000000 + 300 * (i == 5 ? i : i + 1);
        r.sample.kind = static_cast<CounterKind>(i % 5);
        r.sample.in = std::to_string(123456 + 1000 * i * i);
        r.sample.out = std::to_string(654321 + 77 * i);
        r.sample.ceiling = i == 7 ? 99 : 12500000;
        r.sample.zero_on_reject = i % 3 == 0;
        r.previous_counters_zero = i == 4;
        records.push_back(r);
    }
    return records;
}

std::string journal_of(const JournalBase& base, const std::vector<JournalRecord>& records) {
    std::string text = header_line(base);
    for (const JournalRecord& r : records) text += record_line(r);
    return text;
}

// The records as lines, for comparing what was read with what was written.
std::vector<std::string> lines_of(const std::vector<JournalRecord>& records) {
    std::vector<std::string> lines;
    for (const JournalRecord& r : records) lines.push_back(record_line(r));
    return lines;
}

// What a crash can leave past the cut of an append.
enum class Tail {
    kNone,      // the file ends at the cut
    kZeros,     // zero bytes up to the length written: blocks given, data never
                // written
    kLineFeed,  // a line feed at the cut: the line's middle lost
};

std::string cut(const std::string& text, std::size_t at, Tail tail) {
    std::string damaged = text.substr(0, at);
    if (tail == Tail::kZeros) damaged.append(text.size() - at, '\0');
    if (tail == Tail::kLineFeed) damaged.push_back('\n');
    return damaged;
}

TEST(JournalText, ACutAtEveryByteKeepsExactlyTheLinesWrittenWhole) {
    const std::vector<JournalRecord> records = twelve_records();
    const std::string text = journal_of(kBase, records);
    const std::vector<std::string> lines = lines_of(records);
    // Where each line ends, its line feed included: line 0 is the header.
    std::vector<std::size_t> ends{header_line(kBase).size()};
    for (const std::string& line : lines) ends.push_back(ends.back() + line.size());
    ASSERT_EQ(ends.back(), text.size());

    int cases = 0;
    int wrong = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const Tail tail : {Tail::kNone, Tail::kZeros, Tail::kLineFeed}) {
            ++cases;
            const std::string damaged = cut(text, at, tail);
            // The lines whose every byte is in place: those ending by the
            // cut, and with a line feed supplied, the one whose only
            // missing byte was its own line feed.
            const std::size_t whole_to = tail == Tail::kLineFeed ? at + 1 : at;
            std::size_t whole = 0;
            while (whole < ends.size() && ends[whole] <= whole_to) ++whole;
            const std::size_t expected_records = whole == 0 ? 0 : whole - 1;
            const bool expected_base = whole > 0;
            const std::size_t good_bytes = whole == 0 ? 0 : ends[whole - 1];
            const JournalRead read = read_journal(damaged);
            const bool torn = damaged.size() > good_bytes;
            const bool right =
                read.base.has_value() == expected_base &&
                lines_of(read.records) ==
                    std::vector<std::string>(lines.begin(), lines.begin() + expected_records) &&
                read.good_bytes == good_bytes &&
                read.status == (torn ? JournalRead::kTornTail : JournalRead::kWhole) &&
                (!torn || (read.bad_line == whole + 1 && read.bad_offset == good_bytes));
            if (!right) {
                ++wrong;
                ADD_FAILURE() << "cut at " << at << ", tail " << static_cast<int>(tail) << ": "
                              << read.records.size() << " records, status " << read.status;
            }
        }
    }
    // Every byte of a 12-record journal, three tails each.
    EXPECT_EQ(cases, static_cast<int>(text.size()) * 3);
    EXPECT_EQ(wrong, 0);
}

TEST(JournalText, ABadLineWithGoodRecordsAfterItIsDamage) {
    const std::vector<JournalRecord> records = twelve_records();
    const std::string text = journal_of(kBase, records);
    const std::size_t header = header_line(kBase).size();
    std::size_t fifth = header;  // where record 5 (line 6) begins
    for (int i = 0; i < 4; ++i) fifth += record_line(records[static_cast<std::size_t>(i)]).size();
    struct Case {
        const char* why;
        std::string text;
        std::size_t records, bad_line, bad_offset, good_after;
    };
    std::string digit_changed = text;
    digit_changed[fifth] = digit_changed[fifth] == '1' ? '2' : '1';
    std::string crc_changed = text;
    const std::size_t fifth_end = fifth + record_line(records[4]).size();
    crc_changed[fifth_end - 2] = crc_changed[fifth_end - 2] == 'a' ? 'b' : 'a';
    std::string line_feed_lost = text;
    line_feed_lost.erase(fifth_end - 1, 1);  // records 5 and 6 run together
    std::string header_changed = text;
    header_changed[header - 3] = header_changed[header - 3] == '0' ? '1' : '0';
    const Case cases[] = {
        {"a digit of record 5's sample", digit_changed, 4, 6, fifth, 7},
        {"a digit of record 5's CRC", crc_changed, 4, 6, fifth, 7},
        {"record 5's line feed lost: one line of two records, six good after", line_feed_lost, 4, 6,
         fifth, 6},
        {"the header's CRC: no base, twelve good records after it", header_changed, 0, 1, 0, 12},
        {"two journals one after the other", text + text, 12, 14, text.size(), 12},
        {"five bytes of the header lost, its line feed kept", text.substr(0, 20) + text.substr(25),
         0, 1, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const JournalRead read = read_journal(c.text);
        EXPECT_EQ(read.status, JournalRead::kDamaged);
        EXPECT_EQ(read.records.size(), c.records);
        EXPECT_EQ(read.bad_line, c.bad_line);
        EXPECT_EQ(read.bad_offset, c.bad_offset);
        EXPECT_EQ(read.good_after, c.good_after);
        EXPECT_EQ(read.good_bytes, c.bad_offset);
    }
}

TEST(JournalText, EmptyAndHeaderOnly) {
    const JournalRead empty = read_journal("");
    EXPECT_EQ(empty.status, JournalRead::kWhole);
    EXPECT_FALSE(empty.base);
    EXPECT_TRUE(empty.records.empty());
    const JournalRead header = read_journal(header_line(kBase));
    EXPECT_EQ(header.status, JournalRead::kWhole);
    ASSERT_TRUE(header.base);
    EXPECT_EQ(header.base->log_crc, kBase.log_crc);
    EXPECT_TRUE(header.records.empty());
    EXPECT_EQ(header.good_bytes, header_line(kBase).size());
}

TEST(JournalText, PastItsBound) {
    std::vector<JournalRecord> records;
    JournalRecord r = twelve_records()[0];
    for (std::size_t i = 0; i <= kMaxPendingRecords; ++i) {
        r.sample.time += 300;
        records.push_back(r);
    }
    const std::string over = journal_of(kBase, records);
    const JournalRead by_records = read_journal(over);
    EXPECT_EQ(by_records.status, JournalRead::kPastBound);
    EXPECT_EQ(by_records.records.size(), kMaxPendingRecords);
    EXPECT_EQ(by_records.bad_line,
              kMaxPendingRecords + 2);  // the header, then the bound's records

    records.pop_back();
    EXPECT_EQ(read_journal(journal_of(kBase, records)).status, JournalRead::kWhole);

    // Bytes past the most a writer makes, whatever they hold.
    const std::string header = header_line(kBase);
    const JournalRead by_bytes = read_journal(header + std::string(kMaxJournalBytes, 'x'));
    EXPECT_EQ(by_bytes.status, JournalRead::kPastBound);
    EXPECT_TRUE(by_bytes.base);
    EXPECT_EQ(by_bytes.good_bytes, header.size());
}

}  // namespace
}  // namespace korvel::log
