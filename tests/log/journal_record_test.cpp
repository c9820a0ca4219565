// The journal's two kinds of line: known values written byte for byte (the
// CRCs computed apart, with Python's zlib.crc32) and read back equal, and
// every line that is not exactly what the writer makes refused, even with
// a CRC that matches it.
#include "log/journal_record.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::log {
namespace {

// The kind comes second here but after the ceiling in NewSample, so arguments copied from one
// order to the other land in the wrong fields. With both flags left false, the line carries the
// command's letter alone; zero_on_reject adds z and previous_zero adds 0, as in "gz0".
JournalRecord record_of(int64_t time, CounterKind kind, std::string in, std::string out,
                        int64_t ceiling, bool zero_on_reject = false, bool previous_zero = false) {
    return JournalRecord{
        NewSample{time, std::move(in), std::move(out), ceiling, kind, zero_on_reject},
        previous_zero};
}

// Compares field by field with EXPECT, so one run reports every field that differs. A field added
// to NewSample or JournalRecord needs its own line here, or its loss between writing and reading
// goes unnoticed.
void expect_same(const JournalRecord& a, const JournalRecord& b) {
    EXPECT_EQ(a.sample.time, b.sample.time);
    EXPECT_EQ(a.sample.in, b.sample.in);
    EXPECT_EQ(a.sample.out, b.sample.out);
    EXPECT_EQ(a.sample.ceiling, b.sample.ceiling);
    EXPECT_EQ(a.sample.kind, b.sample.kind);
    EXPECT_EQ(a.sample.zero_on_reject, b.sample.zero_on_reject);
    EXPECT_EQ(a.previous_counters_zero, b.previous_counters_zero);
}

TEST(JournalRecord, WrittenAndReadBack) {
    struct Case {
        const char* why;
        JournalRecord record;
        const char* line;
    };
    const Case cases[] = {
        {"a counter update",
         record_of(1700000300, CounterKind::kCounter, "124456", "655321", 12500000),
         "1700000300 u 124456 655321 12500000 3753d3e6\n"},
        {"a gauge with -z after an amount of its run; signed words and a "
         "negative ceiling as given",
         record_of(1700000600, CounterKind::kGauge, "-5", "+7", -1, true, true),
         "1700000600 gz0 -5 +7 -1 26215bad\n"},
        {"the widest numbers", record_of(INT64_MIN, CounterKind::kPerMinute, "0", "0", INT64_MAX),
         "-9223372036854775808 m 0 0 9223372036854775807 d1b7c09f\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string line = record_line(c.record);
        EXPECT_EQ(line, c.line);
        // record_line ends its text with a line feed, while parse_record_line takes the line
        // without it, so the last byte is dropped first.
        const std::optional<JournalRecord> read =
            parse_record_line(line.substr(0, line.size() - 1));
        // ASSERT rather than EXPECT: the next line dereferences the optional, which must hold a
        // value by then.
        ASSERT_TRUE(read);
        expect_same(*read, c.record);
    }
    // Each kind by its command's letter.
    const char* letters[] = {"u", "a", "g", "h", "m"};
    // The cast ties the numeric values 0 to 4 of CounterKind to the order of the letters above.
    // Reordering the enumerators breaks this loop even where the named kinds still write their own
    // letters.
    for (int k = 0; k < 5; ++k) {
        const std::string line =
            record_line(record_of(1, static_cast<CounterKind>(k), "1", "2", 3));
        // The search starts at index 2 to pass the blank after the time. For "1 u 1 2 3 ..." it
        // finds the blank at index 3, and substr(0, 3) leaves "1 u".
        EXPECT_EQ(line.substr(0, line.find(' ', 2)), std::string("1 ") + letters[k]);
        EXPECT_EQ(parse_record_line(line.substr(0, line.size() - 1))->sample.kind,
                  static_cast<CounterKind>(k));
    }
}

TEST(JournalRecord, HeaderWrittenAndReadBack) {
    struct Case {
        const char* why;
        JournalBase base;
        const char* line;
    };
    const RawSample line_one{1700000000, "123456", "654321"};
    const Case cases[] = {
        {"with the log file's seal",
         {107342,
          0x1c2d3e4f,
          1700000000,
          line_one,
          {918273, 1700000000123456789, 1700000000223456789}},
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 654321 918273 "
         "1700000000123456789 1700000000223456789 61b2c406\n"},
        {"without one",
         {107342, 0x1c2d3e4f, 1700000000, line_one, {}},
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 654321 0 0 0 8bf31c59\n"},
    };
    // log_bytes is written in decimal and log_crc in hexadecimal. A base with an empty seal still
    // writes three words, "0 0 0", so both headers have the same number of words, and the zeros
    // must read back equal to a default seal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string line = header_line(c.base);
        EXPECT_EQ(line, c.line);
        const std::optional<JournalBase> read = parse_header_line(line.substr(0, line.size() - 1));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->log_bytes, c.base.log_bytes);
        EXPECT_EQ(read->log_crc, c.base.log_crc);
        EXPECT_EQ(read->earliest, c.base.earliest);
        EXPECT_EQ(read->line_one.time, c.base.line_one.time);
        EXPECT_EQ(read->line_one.in, c.base.line_one.in);
        EXPECT_EQ(read->line_one.out, c.base.line_one.out);
        EXPECT_EQ(read->seal, c.base.seal);
    }
}

TEST(JournalRecord, WordsNoUpdateTakesAreNoLine) {
    // A refused record comes back as an empty string, with no line feed either. The bad word may
    // be in or out, and it may hold a letter, be empty or contain a blank; "1 2" would otherwise
    // be written as two words and shift those after it.
    EXPECT_EQ(record_line(record_of(1, CounterKind::kCounter, "12a", "5", 3)), "");
    EXPECT_EQ(record_line(record_of(1, CounterKind::kCounter, "5", "", 3)), "");
    EXPECT_EQ(record_line(record_of(1, CounterKind::kCounter, "1 2", "5", 3)), "");
    // A fresh history's line 1 names no sample a record could follow.
    EXPECT_EQ(header_line(JournalBase{10, 1, 2, RawSample{2, "x", "0"}, {}}), "");
}

TEST(JournalRecord, OnlyTheWritersOwnTextIsAGoodLine) {
    struct Case {
        const char* why;
        const char* line;  // without its line feed
    };
    // Each CRC below matches its line: only the words make it bad.
    const Case records[] = {
        {"one digit changed", "1700000300 u 124457 655321 12500000 3753d3e6"},
        {"the CRC in capitals", "1700000300 u 124456 655321 12500000 3753D3E6"},
        {"a CRC of seven digits", "1700000300 u 124456 655321 12500000 3753d3e"},
        {"no CRC", "1700000300 u 124456 655321 12500000"},
        {"a leading zero", "1700000300 u 124456 655321 012500000 b11b7722"},
        {"a plus sign on the time", "+1700000300 u 124456 655321 12500000 59ae3e2d"},
        {"the option letters out of order", "1700000300 u0z 124456 655321 12500000 0287d84c"},
        {"a letter twice", "1700000300 uu 124456 655321 12500000 ba0fde94"},
        {"no command of that letter", "1700000300 x 124456 655321 12500000 0d7d1420"},
        {"the letter in capitals", "1700000300 U 124456 655321 12500000 c9852d9c"},
        {"a counter word no update takes", "1700000300 u 12a456 655321 12500000 c9e708ca"},
        {"a word missing", "1700000300 u 124456 655321 28372ea6"},
        {"two blanks", "1700000300  u 124456 655321 12500000 0703b8f6"},
        {"a blank before the CRC's blank", "1700000300 u 124456 655321 12500000  a032dbdb"},
        {"a header where a record goes",
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 654321 0 0 0 8bf31c59"},
        {"empty", ""},
    };
    // Refusing every other spelling gives a record just one text, so a leading zero or a second
    // blank is refused although the numbers would read the same. The header among these cases is
    // the good one without a seal from the test above: a second journal's header in the middle of
    // a file must not pass for a record.
    for (const Case& c : records) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(parse_record_line(c.line));
    }
    const Case headers[] = {
        {"another version",
         "korvel-journal 2 107342 1c2d3e4f 1700000000 1700000000 123456 654321 0 0 0 3027124a"},
        {"the log's CRC in capitals",
         "korvel-journal 1 107342 1C2D3E4F 1700000000 1700000000 123456 654321 0 0 0 df6c4479"},
        {"a word missing",
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 0 0 0 996ab250"},
        {"a fresh history's line 1",
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 x 0 0 0 0 1c4416ef"},
        {"no seal",
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 654321 3543c7e2"},
        {"a negative inode",
         "korvel-journal 1 107342 1c2d3e4f 1700000000 1700000000 123456 654321 -1 0 0 02d28ca4"},
        {"a record where the header goes", "1700000300 u 124456 655321 12500000 3753d3e6"},
    };
    // The reader holds to the writer's limits: the "x" that header_line refuses is refused here
    // too, and a missing seal has to be spelled as three zeros, not left out. The last case is a
    // good record line, so neither kind of line can stand in for the other.
    for (const Case& c : headers) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(parse_header_line(c.line));
    }
}

TEST(JournalRecord, TheLongestLinesAreTheirBounds) {
    const std::string widest(kMaxCounterDigits, '9');
    // Each value is the longest of its field: INT64_MIN takes 20 characters with its minus sign
    // where INT64_MAX takes 19, each counter has a sign before its digits, and both flags make the
    // three-letter word "gz0".
    const JournalRecord record = record_of(INT64_MIN, CounterKind::kGauge, "-" + widest,
                                           "+" + widest, INT64_MIN, true, true);
    // Equality, not an upper limit: a bound that is too small or too loose fails. The size
    // includes the line feed. Had record_line refused counters of kMaxCounterDigits digits, its
    // empty text would fail here as well.
    EXPECT_EQ(record_line(record).size(), kMaxRecordLine);
    // The byte count and the seal's first number are unsigned, so their maxima are the widest; the
    // times are signed, so their minimum is. A field added to the header needs its widest value
    // here and a larger kMaxHeaderLine.
    const JournalBase base{SIZE_MAX, 0xffffffff, INT64_MIN,
                           RawSample{INT64_MIN, "-" + widest, "-" + widest},
                           LogSeal{UINT64_MAX, INT64_MIN, INT64_MIN}};
    EXPECT_EQ(header_line(base).size(), kMaxHeaderLine);
}

}  // namespace
}  // namespace korvel::log
