// Rows as the writer writes them, on arbitrary text: the written-form
// scanner must take a line only when the lenient scanner reads the same five
// numbers from it and the writer would write them as that very line; loading
// through it must give what feeding the lines one by one to the lenient
// scanner gives; and the copying writer must give the text of formatting
// every row, for the rows loaded, those an update makes of them and edited
// ones. Any difference aborts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "consolidate.h"
#include "fuzz_support.h"
#include "log/history.h"
#include "log/load.h"
#include "log/log_writer.h"
#include "log_parser.h"
#include "log_scan.h"

namespace {

using korvel::fuzz::require;
namespace log = korvel::log;

const std::string kFile = "fuzz.log";

bool same(const log::Row& a, const log::Row& b) {
    return a.time == b.time && a.in == b.in && a.out == b.out && a.in_peak == b.in_peak &&
           a.out_peak == b.out_peak;
}

// Each line alone, followed by its newline and exactly the padding the
// scanner may read, so that the sanitizer sees any read past it.
void check_line(std::string_view line) {
    const std::size_t size = line.size() + 1 + log::kScanPadding;
    const std::unique_ptr<char[]> text(new char[size]());
    std::memcpy(text.get(), line.data(), line.size());
    text[line.size()] = '\n';
    int64_t fast[log::kRowNumbers] = {};
    const char* end = log::scan_written_row(text.get(), fast);
    if (end == nullptr) return;
    require(end == text.get() + line.size() + 1, "the written-form scanner stops short");
    int64_t exact[log::kRowNumbers] = {};
    require(log::scan_row(line, exact) == log::kRowNumbers, "a written row is short");
    for (int i = 0; i < log::kRowNumbers; ++i) {
        require(fast[i] == exact[i], "the two scanners read different numbers");
    }
    std::string written;
    for (const int64_t v : fast) written += (written.empty() ? "" : " ") + std::to_string(v);
    require(written == line, "a line taken as written is not what the writer writes");
}

// How every log was read before rows were taken in the writer's form.
log::FileLoad parse_by_lines(std::string_view text, log::Log& log,
                             std::vector<log::LoadNotice>& notices) {
    log::LogParser p{log, notices, kFile};
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        if (!log::parse_line(p, text.substr(0, newline), length)) break;
        text.remove_prefix(length);
    }
    return log::finish(p);
}

void check_load(std::string_view text) {
    log::Log fast, exact;
    std::vector<log::LoadNotice> fast_notices, exact_notices;
    const log::FileLoad result = log::parse_log(text, kFile, fast, fast_notices);
    require(result == parse_by_lines(text, exact, exact_notices), "the two loads differ in result");
    require(fast_notices.size() == exact_notices.size(), "the two loads differ in notices");
    for (std::size_t i = 0; i < fast_notices.size(); ++i) {
        const log::LoadNotice& a = fast_notices[i];
        const log::LoadNotice& b = exact_notices[i];
        require(a.kind == b.kind && a.file == b.file && a.value == b.value && a.line == b.line,
                "the two loads say different things");
    }
    require(fast.valid_rows() == exact.valid_rows(), "the two loads differ in rows");
    require(fast.newest_sample().time == exact.newest_sample().time &&
                fast.newest_sample().in == exact.newest_sample().in &&
                fast.newest_sample().out == exact.newest_sample().out,
            "the two loads differ in line 1");
    const std::size_t compared = std::min(fast.rows().size(), exact.rows().size());
    for (std::size_t i = 0; i < compared; ++i) {
        require(same(fast.row(i), exact.row(i)), "a row differs between the two loads");
    }
    if (result != log::FileLoad::kLoaded) return;

    const std::vector<log::Row> loaded(fast.rows().begin(), fast.rows().begin() + fast.valid_rows());
    std::vector<std::vector<log::Row>> to_write{loaded};
    if (!loaded.empty()) {
        log::AveragingNotes notes;
        log::Row newest = loaded.front();
        newest.time = newest.time > INT64_MAX - 300 ? INT64_MAX : newest.time + 300;
        to_write.push_back(log::consolidate(fast, newest, notes));
    }
    // Rows changed here and there by the input's own bytes, a row dropped.
    std::vector<log::Row> edited = loaded;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i % text.size()]);
        if (byte % 7 == 0) edited[i].in ^= byte;
        // Negated through uint64: the int64 floor stays itself, as a row may hold it.
        if (byte % 11 == 0) {
            edited[i].out_peak = static_cast<int64_t>(0 - static_cast<uint64_t>(edited[i].out_peak));
        }
    }
    if (edited.size() > 1) edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(text.size() % edited.size()));
    to_write.push_back(edited);

    const log::RawSample s = fast.newest_sample();
    for (const std::vector<log::Row>& rows : to_write) {
        log::Log loaded = fast;  // the copying writer takes the kept text over
        require(log::rewrite_text(s.time, s.in, s.out, rows, loaded).view() ==
                    log::format_log(s.time, s.in, s.out, rows),
                "the copying writer and the formatting writer differ");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t newline = rest.find('\n');
        check_line(rest.substr(0, newline));
        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
    }
    check_load(text);
    return 0;
}
