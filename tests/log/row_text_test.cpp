// The text a log's rows were read from, kept for the writer: which lines it
// may copy, when the history drops them, and, over random histories in the
// writer's form and in every odd form the reader accepts, that loading
// through the written-form path gives what feeding the lines one by one to
// the lenient scanner gives, and that the copying writer gives the text of
// formatting every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "consolidate.h"
#include "log/load.h"
#include "log/log_writer.h"
#include "log_parser.h"

namespace korvel::log {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

const std::string kFile = "t.log";

// A row's line as printf writes it, the reference for the writer.
std::string line_of(const Row& r) {
    char line[128];
    std::snprintf(line, sizeof line, "%lld %lld %lld %lld %lld\n", static_cast<long long>(r.time),
                  static_cast<long long>(r.in), static_cast<long long>(r.out),
                  static_cast<long long>(r.in_peak), static_cast<long long>(r.out_peak));
    return line;
}

std::string text_of(const RawSample& s, const std::vector<Row>& rows) {
    std::string text = std::to_string(s.time) + " " + s.in + " " + s.out + "\n";
    for (const Row& r : rows) text += line_of(r);
    return text;
}

// The lines fed one at a time, every row read by the lenient scanner: how
// the reader read every log before rows were taken in the writer's form.
FileLoad parse_by_lines(std::string_view text, Log& log, std::vector<LoadNotice>& notices) {
    LogParser p{log, notices, kFile};
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        if (!parse_line(p, text.substr(0, newline), length)) break;
        text.remove_prefix(length);
    }
    return finish(p);
}

std::string describe(const std::vector<LoadNotice>& notices) {
    std::string s;
    for (const LoadNotice& n : notices) {
        s += std::to_string(n.kind) + " " + n.file + " " + std::to_string(n.value) + " " +
             std::to_string(n.line) + "; ";
    }
    return s;
}

std::vector<Row> valid_rows_of(const Log& log) {
    return std::vector<Row>(log.rows().begin(), log.rows().begin() + log.valid_rows());
}

bool operator==(const Row& a, const Row& b) {
    return a.time == b.time && a.in == b.in && a.out == b.out && a.in_peak == b.in_peak &&
           a.out_peak == b.out_peak;
}

// ---- which lines are kept as written ----

struct KeptCase {
    const char* why;
    std::string rows;  // after line 1
    std::vector<bool> written;
};

TEST(RowText, OnlyLinesAsTheWriterWritesThemAreCopied) {
    const KeptCase cases[] = {
        {"the writer's form", "900 1 2 3 4\n800 5 6 7 8\n", {true, true}},
        {"the int64 limits, 19 digits", "900 -9223372036854775808 9223372036854775807 0 "
         "9223372036854775807\n", {true}},
        {"a peak below its rate is raised, so its line is not the row's",
         "900 5 6 4 8\n800 5 6 7 8\n", {false, true}},
        {"three numbers: the peaks are the rates", "900 5 6\n800 5 6 7 8\n", {false, true}},
        {"a sign, a leading zero, \"-0\", two blanks, a tab",
         "900 +5 6 7 8\n800 05 6 7 8\n700 -0 6 7 8\n600  5 6 7 8\n500\t5 6 7 8\n400 5 6 7 8\n",
         {false, false, false, false, false, true}},
        {"a blank line before a row joins its line", "900 1 2 3 4\n\n800 5 6 7 8\n700 5 6 7 8\n",
         {true, false, true}},
        {"a blank line after line 1", "\n900 1 2 3 4\n", {false}},
        {"CR LF", "900 1 2 3 4\r\n800 5 6 7 8\n", {false, true}},
        {"the last row without its newline", "900 1 2 3 4\n800 5 6 7 8", {true, false}},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.why);
        Log log;
        std::vector<LoadNotice> notices;
        ASSERT_EQ(parse_log("1000 a b\n" + c.rows, kFile, log, notices), FileLoad::kLoaded);
        const RowText& kept = log.row_text();
        ASSERT_EQ(kept.line_count, c.written.size());
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            EXPECT_EQ(kept.written(i), c.written[i]) << "row " << i;
        }
    }
}

// The kept lines are the rows' only until the rows change, and only a
// text no longer than a written log is kept at all.
TEST(RowText, TheHistoryDropsTheTextWhenItsRowsChange) {
    const std::string text = "1000 a b\n900 1 2 3 4\n800 5 6 7 8\n";
    const struct {
        const char* why;
        void (*change)(Log&);
    } changes[] = {
        {"clear", [](Log& l) { l.clear(); }},
        {"fresh rows", [](Log& l) { l.fill_fresh(100000); }},
        {"replaced after an update", [](Log& l) { l.replace(valid_rows_of(l), RawSample{}); }},
        {"test data's rates", [](Log& l) { l.set_rates(1, 9, 9); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.why);
        Log log;
        std::vector<LoadNotice> notices;
        ASSERT_EQ(parse_log(text, kFile, log, notices), FileLoad::kLoaded);
        ASSERT_EQ(log.row_text().line_count, 2u);
        Log copy = log;  // a copy holds its own text
        c.change(log);
        EXPECT_EQ(log.row_text().line_count, 0u);
        EXPECT_EQ(rewrite_text(1000, "a", "b", valid_rows_of(copy), copy).view(), text);
        EXPECT_EQ(copy.row_text().line_count, 0u);  // the writer took it over
    }

    // Longer than any log an update writes: read in pieces, nothing kept.
    std::string long_text = "1000000000 a b\n";
    for (int k = 0; k < 30000; ++k) long_text += std::to_string(1000000000 - k) + " 1 2 3 4\n";
    ASSERT_GT(long_text.size(), kMaxKeptText);
    Log log;
    std::vector<LoadNotice> notices;
    ASSERT_EQ(parse_log(long_text, kFile, log, notices), FileLoad::kLoaded);
    EXPECT_EQ(log.row_text().line_count, 0u);
    EXPECT_EQ(rewrite_text(1000000000, "a", "b", valid_rows_of(log), log).view(), long_text);
}

// ---- random histories ----

class Random {
public:
    explicit Random(uint64_t seed) : g_(seed) {}
    int64_t between(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(g_); }
    bool one_in(int n) { return between(0, n - 1) == 0; }

    // Small, big and extreme values, as rates and peaks take them.
    int64_t value() {
        switch (between(0, 9)) {
            case 0: return kMax - between(0, 2);
            case 1: return kMin + between(0, 2);
            case 2: return between(-1000, 1000);
            case 3: return between(0, kMax);
            case 4: return -between(0, kMax);
            case 5: return 0;
            default: return between(0, 20000000);
        }
    }

private:
    std::mt19937_64 g_;
};

int64_t sub_sat(int64_t a, int64_t b) { return a < kMin + b ? kMin : a - b; }
int64_t add_sat(int64_t a, int64_t b) { return a > kMax - b ? kMax : a + b; }

struct History {
    RawSample sample;
    std::vector<Row> rows;
};

// Rows newest first on the tiers' steps (or equal times, or odd steps),
// peaks mostly at or above the rates.
History random_history(Random& r) {
    History h;
    const int64_t size_kind = r.between(0, 5);
    const int64_t rows = size_kind == 0   ? r.between(0, 3)
                         : size_kind == 1 ? r.between(0, 60)
                                          : r.between(2530, 2600);
    int64_t t = r.one_in(8) ? kMax - r.between(0, 5) : r.between(315360001, 4000000000);
    h.sample = RawSample{add_sat(t, r.between(0, 300)), std::to_string(r.between(0, kMax)),
                         r.one_in(4) ? "x" : std::to_string(r.value())};
    const int64_t steps[] = {0, 300, 1800, 7200, 86400, 7};
    for (int64_t k = 0; k < rows; ++k) {
        Row row;
        row.time = t;
        row.in = r.value();
        row.out = r.value();
        row.in_peak = r.one_in(10) ? r.value() : add_sat(row.in, r.between(0, 1000));
        row.out_peak = r.one_in(10) ? r.value() : add_sat(row.out, r.one_in(3) ? 0 : r.value() & 0xFFFF);
        h.rows.push_back(row);
        t = sub_sat(t, steps[k < 600 ? 1 : r.between(0, 5)]);
    }
    return h;
}

// One number as the reader takes it but the writer never writes it.
std::string odd_number(int64_t v, Random& r) {
    std::string s = std::to_string(v);
    const bool negative = v < 0;
    switch (r.between(0, 3)) {
        case 0: return negative ? s : "+" + s;
        case 1: return negative ? "-0" + s.substr(1) : "00" + s;
        case 2: return v == 0 ? "-0" : s;
        default: return s;
    }
}

// The history in the writer's form, or with odd spacing, signs, leading
// zeros, blank lines, short rows and now and then a line that is no row or
// a row out of order, as files met in the field may hold them.
std::string text_of_history(const History& h, bool odd, Random& r) {
    if (!odd) return text_of(h.sample, h.rows);
    std::string text = (r.one_in(4) ? "  " : "") + std::to_string(h.sample.time) +
                       (r.one_in(4) ? "\t" : " ") + h.sample.in + " " + h.sample.out +
                       (r.one_in(4) ? " \r\n" : "\n");
    for (const Row& row : h.rows) {
        if (r.one_in(30)) text += r.one_in(2) ? "\n" : " \t \n";
        if (r.one_in(400)) text += r.one_in(2) ? "no row here\n" : line_of(Row{add_sat(row.time, 1)});
        if (!r.one_in(5)) {
            text += line_of(row);
            continue;
        }
        const int64_t v[] = {row.time, row.in, row.out, row.in_peak, row.out_peak};
        const int64_t fields = r.one_in(4) ? r.between(3, 4) : 5;
        std::string line = r.one_in(5) ? " " : "";
        for (int64_t i = 0; i < fields; ++i) {
            if (i > 0) line += r.one_in(5) ? (r.one_in(2) ? "\t" : "  ") : " ";
            line += r.one_in(3) ? odd_number(v[i], r) : std::to_string(v[i]);
        }
        text += line + (r.one_in(6) ? " \r\n" : "\n");
    }
    if (!text.empty() && r.one_in(8)) text.pop_back();  // no newline at the end
    return text;
}

// Rows a writer may be given after this load: those loaded, the rows an
// update makes of them, those with some changed, dropped and added, and
// those behind many new ones.
std::vector<std::vector<Row>> rows_to_write(const Log& loaded, Random& r) {
    std::vector<std::vector<Row>> out;
    out.push_back(valid_rows_of(loaded));
    if (loaded.valid_rows() > 0) {
        AveragingNotes notes;
        out.push_back(consolidate(loaded, Row{add_sat(loaded.row(0).time, 300), 1, 2, 3, 4}, notes));
    }
    std::vector<Row> edited = valid_rows_of(loaded);
    for (Row& row : edited) {
        if (r.one_in(50)) row.in = r.value();
        if (r.one_in(50)) row.out_peak = r.value();
    }
    const auto dropped = std::min<std::ptrdiff_t>(r.between(0, 3), std::ssize(edited));
    edited.erase(edited.begin(), edited.begin() + dropped);
    edited.insert(edited.begin(), Row{r.value(), r.value(), r.value(), r.value(), r.value()});
    out.push_back(edited);
    // More new rows before the old ones than the room before the old text
    // holds: the new text overtakes the old and must move to its own storage.
    std::vector<Row> longer(200, Row{kMax, kMin, kMax, kMin, kMax});
    longer.insert(longer.end(), loaded.rows().begin(), loaded.rows().begin() + loaded.valid_rows());
    out.push_back(longer);
    return out;
}

TEST(RowText, LoadingAndWritingGiveWhatTheExactPathsGive) {
    int copied_logs = 0;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        Random r(seed);
        const History h = random_history(r);
        const bool odd = seed % 2 == 0;
        const std::string text = text_of_history(h, odd, r);
        SCOPED_TRACE("seed " + std::to_string(seed) + (odd ? ", odd form" : ", written form"));

        Log fast, exact;
        std::vector<LoadNotice> fast_notices, exact_notices;
        const FileLoad result = parse_log(text, kFile, fast, fast_notices);
        ASSERT_EQ(result, parse_by_lines(text, exact, exact_notices));
        ASSERT_EQ(describe(fast_notices), describe(exact_notices));
        ASSERT_EQ(fast.valid_rows(), exact.valid_rows());
        ASSERT_EQ(fast.newest_sample().time, exact.newest_sample().time);
        ASSERT_EQ(fast.newest_sample().in, exact.newest_sample().in);
        ASSERT_EQ(fast.newest_sample().out, exact.newest_sample().out);
        const std::size_t compared = std::min(fast.rows().size(), exact.rows().size());
        for (std::size_t i = 0; i < compared; ++i) {
            ASSERT_TRUE(fast.row(i) == exact.row(i)) << "row " << i;
        }
        if (result != FileLoad::kLoaded) continue;
        if (!odd) {
            ASSERT_EQ(fast.valid_rows(), static_cast<int>(h.rows.size()));
            if (fast.row_text().line_count > 0) ++copied_logs;
        }

        for (const std::vector<Row>& rows : rows_to_write(fast, r)) {
            const RawSample& s = h.sample;
            const std::string want = text_of(s, rows);
            ASSERT_EQ(format_log(s.time, s.in, s.out, rows), want);
            Log loaded = fast;  // the writer takes the kept text over
            ASSERT_EQ(rewrite_text(s.time, s.in, s.out, rows, loaded).view(), want);
        }
    }
    // The written-form histories did go through the copying path.
    EXPECT_GT(copied_logs, 100);
}

}  // namespace
}  // namespace korvel::log
