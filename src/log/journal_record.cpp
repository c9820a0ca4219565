// A line is read by splitting it at its blanks, reading each word, and
// writing the value again with its CRC: only the very bytes the writer
// makes for that value are a good line. One comparison checks the CRC, and
// the reader needs no rule of its own for signs, zeros or spacing.
#include "log/journal_record.h"

#include <libdeflate.h>

#include <array>
#include <charconv>
#include <vector>

#include "log/counter_difference.h"
#include "number_text.h"

namespace korvel::log {

namespace {

constexpr std::string_view kHeaderWord = "korvel-journal";
constexpr std::string_view kVersionWord = "1";

// The letters of the update commands, in the order of CounterKind.
constexpr std::array<char, 5> kKindLetters = {'u', 'a', 'g', 'h', 'm'};
constexpr char kZeroOnRejectLetter = 'z';
constexpr char kPreviousZeroLetter = '0';

void append_hex(std::string& line, uint32_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) line.push_back(kHex[(v >> shift) & 0xf]);
}

// Ends a line: its CRC and its line feed.
void append_crc(std::string& line) {
    const uint32_t crc = journal_crc(line);
    line.push_back(' ');
    append_hex(line, crc);
    line.push_back('\n');
}

// Whether `written`, a line with its line feed, is `line` and its line feed.
bool same_line(const std::string& written, std::string_view line) {
    return written.size() == line.size() + 1 && written.compare(0, line.size(), line) == 0;
}

std::string kind_word(const JournalRecord& record) {
    std::string word(1, kKindLetters[static_cast<std::size_t>(record.sample.kind)]);
    if (record.sample.zero_on_reject) word.push_back(kZeroOnRejectLetter);
    if (record.previous_counters_zero) word.push_back(kPreviousZeroLetter);
    return word;
}

// Reads the kind word's letters; the round trip refuses any other order.
bool read_kind_word(std::string_view word, JournalRecord& record) {
    if (word.empty()) return false;
    bool known = false;
    for (std::size_t k = 0; k < kKindLetters.size(); ++k) {
        if (word[0] == kKindLetters[k]) {
            record.sample.kind = static_cast<CounterKind>(k);
            known = true;
        }
    }
    for (const char c : word.substr(1)) {
        if (c == kZeroOnRejectLetter) record.sample.zero_on_reject = true;
        if (c == kPreviousZeroLetter) record.previous_counters_zero = true;
    }
    return known;
}

template <typename Number>
bool read_number(std::string_view word, Number& value, int base = 10) {
    const char* end = word.data() + word.size();
    const auto [stop, ec] = std::from_chars(word.data(), end, value, base);
    return ec == std::errc{} && stop == end;
}

// The words of a line: the value's, then its CRC, which the round trip checks.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    for (;;) {
        const std::size_t at = line.find(' ');
        words.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return words;
        line.remove_prefix(at + 1);
    }
}

}  // namespace

uint32_t journal_crc(std::string_view text) {
    return libdeflate_crc32(0, text.data(), text.size());
}

std::string header_line(const JournalBase& base) {
    if (!is_counter_text(base.line_one.in) || !is_counter_text(base.line_one.out)) return "";
    std::string line(kHeaderWord);
    line.push_back(' ');
    line.append(kVersionWord);
    line.push_back(' ');
    line.append(std::to_string(base.log_bytes));
    line.push_back(' ');
    append_hex(line, base.log_crc);
    for (const int64_t v : {base.earliest, base.line_one.time}) {
        line.push_back(' ');
        append_int(line, v);
    }
    line.push_back(' ');
    line.append(base.line_one.in);
    line.push_back(' ');
    line.append(base.line_one.out);
    line.push_back(' ');
    line.append(std::to_string(base.seal.inode));
    for (const int64_t v : {base.seal.modified_ns, base.seal.changed_ns}) {
        line.push_back(' ');
        append_int(line, v);
    }
    append_crc(line);
    return line;
}

std::string record_line(const JournalRecord& record) {
    const NewSample& s = record.sample;
    if (!is_counter_text(s.in) || !is_counter_text(s.out)) return "";
    std::string line;
    append_int(line, s.time);
    line.push_back(' ');
    line.append(kind_word(record));
    line.push_back(' ');
    line.append(s.in);
    line.push_back(' ');
    line.append(s.out);
    line.push_back(' ');
    append_int(line, s.ceiling);
    append_crc(line);
    return line;
}

std::optional<JournalBase> parse_header_line(std::string_view line) {
    const std::vector<std::string_view> w = words_of(line);
    if (w.size() != 12 || w[0] != kHeaderWord || w[1] != kVersionWord) return std::nullopt;
    JournalBase base;
    if (!read_number(w[2], base.log_bytes) || !read_number(w[3], base.log_crc, 16) ||
        !read_number(w[4], base.earliest) || !read_number(w[5], base.line_one.time) ||
        !read_number(w[8], base.seal.inode) || !read_number(w[9], base.seal.modified_ns) ||
        !read_number(w[10], base.seal.changed_ns)) {
        return std::nullopt;
    }
    base.line_one.in = w[6];
    base.line_one.out = w[7];
    if (!same_line(header_line(base), line)) return std::nullopt;
    return base;
}

std::optional<JournalRecord> parse_record_line(std::string_view line) {
    const std::vector<std::string_view> w = words_of(line);
    if (w.size() != 6) return std::nullopt;
    JournalRecord record;
    NewSample& s = record.sample;
    if (!read_number(w[0], s.time) || !read_kind_word(w[1], record) ||
        !read_number(w[4], s.ceiling)) {
        return std::nullopt;
    }
    s.in = w[2];
    s.out = w[3];
    if (!same_line(record_line(record), line)) return std::nullopt;
    return record;
}

}  // namespace korvel::log
