// Each export format byte for byte on small histories that show what each
// must get right: order, the oldest row's missing interval, equal-time rows,
// the zeros from before the history began, times past what milliseconds
// hold, fresh marks, raw counter words and names that need escaping.
#include "log/export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korvel::log {
namespace {

// Checks the exporters by running small histories through export_text and comparing the text with
// literals written out here. A table entry gives rows newest first; log_of loads them into a Log,
// and the raw sample and the target name go to export_text beside it rather than inside it. CSV,
// JSON and OpenMetrics give the rows back oldest first. A request without a time exports the whole
// history, while one with a time, even 0, exports only settled rows newer than it. The tables are
// built from the constants above them, so the order of the definitions matters.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// The two limits go through the one-row CSV case, which expects every digit. A detour through
// double would show there: kMax, ending in 807, would round up to 2^63, ending in 808.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A loaded log of `rows`, newest first, with its look-ahead zero rows.
Log log_of(const std::vector<Row>& rows) {
    Log log;
    // The log's own raw sample is left empty. The words "123" and "456" in the expected texts can
    // therefore only come from the sample handed to export_text.
    log.replace(rows, RawSample{});
    return log;
}

// Its time equals the newest row's in kThreeRows and kEqualTimes, but not in kUpdated, whose
// newest row is 1000001000. The JSON there still expects 1000000600, so the sample's time must not
// be taken from a row.
const RawSample kSample{1000000600, "123", "456"};
// The word "x" is the fresh mark. JSON then writes a null sample and prom drops the whole
// sample-time family, so the time given here must not turn up as a sample time.
const RawSample kFresh{1000000300, "x", "0"};

// The four numbers differ within each data row, so a swapped column or direction changes the text.
// The oldest row is all zeros, so it counts as before the history: CSV marks it 0 in the last
// column and OpenMetrics starts at 1000000300.
const std::vector<Row> kThreeRows = {
    {1000000600, 10, 20, 30, 40},
    {1000000300, 1, 2, 3, 4},
    {1000000000, 0, 0, 0, 0},
};

// Equal times are allowed in a log; the newest (first) of them counts where
// a time may appear only once.
const std::vector<Row> kEqualTimes = {
    {1000000600, 7, 8, 9, 10},
    {1000000600, 5, 6, 5, 6},
    {1000000300, 1, 2, 3, 4},
};

// A word must match whole and in lower case. The refused ones are near misses: an underscore for
// the hyphen, capitals, one letter too many, and a mere prefix of "prom".
TEST(Export, FormatWords) {
    struct Case {
        const char* word;
        std::optional<ExportFormat> format;
    };
    const Case cases[] = {
        {"csv", ExportFormat::kCsv},
        {"json", ExportFormat::kJson},
        {"openmetrics", ExportFormat::kOpenMetrics},
        {"prom", ExportFormat::kProm},
        {"daily", ExportFormat::kDaily},
        {"daily-json", ExportFormat::kDailyJson},
        {"daily_json", std::nullopt},
        {"CSV", std::nullopt},
        {"csvx", std::nullopt},
        {"pro", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(export_format(c.word), c.format);
    }
}

// A history that starts with zeros, then has data, then zeros again: only
// the oldest zeros are from before the history began, and one value of four
// that is not 0 makes a row data.
const std::vector<Row> kLeadingZeros = {
    {1000000900, 0, 0, 0, 0},
    {1000000600, 0, 0, 0, 7},
    {1000000300, 0, 0, 0, 0},
    {1000000000, 0, 0, 0, 0},
};

// Times at the edge of what milliseconds in an int64 hold.
constexpr int64_t kEdge = kMostMillisecondSeconds;
// kEdge is 9200000000000000, and times 1000 that is 9.2e18, still below the int64 limit of about
// 9.223e18. The outer two rows lie one second past it on either side. Each row repeats its own
// digit, so the expected values 3 and 2 show that exactly the inner two survived.
const std::vector<Row> kEdgeTimes = {
    {kEdge + 1, 1, 1, 1, 1},
    {kEdge, 2, 2, 2, 2},
    {-kEdge, 3, 3, 3, 3},
    {-kEdge - 1, 4, 4, 4, 4},
};

// The table fills these members by position, so a new one belongs at the end with a default, or
// every entry has to change.
struct TextCase {
    const char* why;
    ExportFormat format;
    // Newest first, as log_of needs them; the expected text of the formats that list rows runs the
    // other way.
    std::vector<Row> rows;
    RawSample sample;
    // The raw name, before any escaping. A literal is split after a hex escape when the next
    // letter is a hex digit: in "a\xff" "b" the b would otherwise become part of the escape.
    std::string target;
    std::string text;
    // It stands last with a default so that only the case with times out of range has to name it;
    // for the others the test still checks that nothing was left out.
    int64_t left_out = 0;  // rows left out for their times
};

// Must stay above kTexts and kSettledTexts. These strings are built at run time in the order they
// are defined in this file, and the tables join them into their expected texts while being built
// themselves.
const std::string kCsvHeader = "time,seconds,in,out,in_peak,out_peak,sampled\n";
// Written even when no sample follows, as the history of zeros alone shows. The prom format words
// its help for korvel_rate differently, so its cases spell the lines out instead of using this.
const std::string kRateFamily =
    "# HELP korvel_rate Average rate over the interval ending at the sample, per second, in "
    "the counters' unit.\n"
    "# TYPE korvel_rate gauge\n";
// Comes only after all rate samples of both directions, so the exporter has to go over the rows
// again for the peaks rather than write a row's rate and peak together.
const std::string kPeakFamily =
    "# HELP korvel_peak_rate Largest rate within the interval ending at the sample, per "
    "second, in the counters' unit.\n"
    "# TYPE korvel_peak_rate gauge\n";

// Escaping takes two steps. A byte that is no UTF-8 first becomes the text \xff, whose backslash
// the format then doubles, giving two in the output. A name that already holds the text \xff gets
// its backslash doubled in the first step too, giving four, so the two names stay apart. The plain
// backslash in b\c is doubled once. The C++ literals double all of these once more.
const TextCase kTexts[] = {
    {"csv: oldest first, seconds to the next older row, none for the oldest; the oldest "
     "all-zero row is from before the history began",
     ExportFormat::kCsv, kThreeRows, kSample, "t",
     kCsvHeader +
     "1000000000,,0,0,0,0,0\n"
     "1000000300,300,1,2,3,4,1\n"
     "1000000600,300,10,20,30,40,1\n"},
    {"csv: every row of equal times, 0 seconds apart", ExportFormat::kCsv, kEqualTimes, kSample,
     "t",
     kCsvHeader +
     "1000000300,,1,2,3,4,1\n"
     "1000000600,300,5,6,5,6,1\n"
     "1000000600,0,7,8,9,10,1\n"},
    {"csv: one row, the int64 limits and negative times", ExportFormat::kCsv,
     {{-300, kMin, kMax, -1, 0}}, kSample, "t",
     kCsvHeader + "-300,,-9223372036854775808,9223372036854775807,-1,0,1\n"},
    {"csv: the first row with a value not 0 begins the data, zeros after it are data",
     ExportFormat::kCsv, kLeadingZeros, kSample, "t",
     kCsvHeader +
     "1000000000,,0,0,0,0,0\n"
     "1000000300,300,0,0,0,0,0\n"
     "1000000600,300,0,0,0,7,1\n"
     "1000000900,300,0,0,0,0,1\n"},
    {"csv: a history of zeros alone has no data", ExportFormat::kCsv,
     {{1000000300, 0, 0, 0, 0}, {1000000000, 0, 0, 0, 0}}, kFresh, "t",
     kCsvHeader +
     "1000000000,,0,0,0,0,0\n"
     "1000000300,300,0,0,0,0,0\n"},

    {"json: the sample's words as strings, rows oldest first, null seconds for the oldest",
     ExportFormat::kJson, kThreeRows, kSample, "t",
     "{\"target\": \"t\", \"sample\": {\"time\": 1000000600, \"in\": \"123\", \"out\": \"456\"}, "
     "\"rows\": [\n"
     "{\"time\": 1000000000, \"seconds\": null, \"in\": 0, \"out\": 0, \"in_peak\": 0, "
     "\"out_peak\": 0, \"sampled\": false},\n"
     "{\"time\": 1000000300, \"seconds\": 300, \"in\": 1, \"out\": 2, \"in_peak\": 3, "
     "\"out_peak\": 4, \"sampled\": true},\n"
     "{\"time\": 1000000600, \"seconds\": 300, \"in\": 10, \"out\": 20, \"in_peak\": 30, "
     "\"out_peak\": 40, \"sampled\": true}\n"
     "]}\n"},
    {"json: a log whose line 1 carries the fresh mark has no sample",
     ExportFormat::kJson, {{1000000000, 1, 2, 3, 4}}, kFresh, "t",
     "{\"target\": \"t\", \"sample\": null, \"rows\": [\n"
     "{\"time\": 1000000000, \"seconds\": null, \"in\": 1, \"out\": 2, \"in_peak\": 3, "
     "\"out_peak\": 4, \"sampled\": true}\n"
     "]}\n"},
    {"json: 30-digit raw words kept exactly", ExportFormat::kJson, {{1000000000, 1, 2, 3, 4}},
     RawSample{1000000000, "123456789012345678901234567890", "-000000000000000000000000000001"},
     "t",
     "{\"target\": \"t\", \"sample\": {\"time\": 1000000000, "
     "\"in\": \"123456789012345678901234567890\", "
     "\"out\": \"-000000000000000000000000000001\"}, \"rows\": [\n"
     "{\"time\": 1000000000, \"seconds\": null, \"in\": 1, \"out\": 2, \"in_peak\": 3, "
     "\"out_peak\": 4, \"sampled\": true}\n"
     "]}\n"},
    {"json: quote, backslash, line feed and control characters escaped in the target",
     ExportFormat::kJson, {}, kFresh, "sub/a\"b\\c\nd\x01\x1f\x7f\xc3\xa9",
     "{\"target\": \"sub/a\\\"b\\\\c\\nd\\u0001\\u001f\x7f\xc3\xa9\", \"sample\": null, "
     "\"rows\": [\n]}\n"},
    // \xff and a lone \xc3 are no UTF-8; an overlong \xc0\xaf neither.
    {"json: bytes that are no UTF-8 become the text \\xNN, so the document parses",
     ExportFormat::kJson, {}, kFresh, "a\xff" "b\xc3" "c\xc0\xaf",
     "{\"target\": \"a\\\\xffb\\\\xc3c\\\\xc0\\\\xaf\", \"sample\": null, \"rows\": [\n]}\n"},
    {"json: a name that holds the text \\xff differs from one with the byte",
     ExportFormat::kJson, {}, kFresh, "a\\xff",
     "{\"target\": \"a\\\\\\\\xff\", \"sample\": null, \"rows\": [\n]}\n"},

    {"openmetrics: two gauge families, each series ascending from the first data row, then "
     "# EOF",
     ExportFormat::kOpenMetrics, kThreeRows, kSample, "t",
     kRateFamily +
     "korvel_rate{target=\"t\",direction=\"in\"} 1 1000000300\n"
     "korvel_rate{target=\"t\",direction=\"in\"} 10 1000000600\n"
     "korvel_rate{target=\"t\",direction=\"out\"} 2 1000000300\n"
     "korvel_rate{target=\"t\",direction=\"out\"} 20 1000000600\n" +
     kPeakFamily +
     "korvel_peak_rate{target=\"t\",direction=\"in\"} 3 1000000300\n"
     "korvel_peak_rate{target=\"t\",direction=\"in\"} 30 1000000600\n"
     "korvel_peak_rate{target=\"t\",direction=\"out\"} 4 1000000300\n"
     "korvel_peak_rate{target=\"t\",direction=\"out\"} 40 1000000600\n"
     "# EOF\n"},
    {"openmetrics: of equal-time rows only the newest; labels escaped",
     ExportFormat::kOpenMetrics, kEqualTimes, kSample, "sub/a\"b\\c\nd",
     kRateFamily +
     "korvel_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"in\"} 1 1000000300\n"
     "korvel_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"in\"} 7 1000000600\n"
     "korvel_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"out\"} 2 1000000300\n"
     "korvel_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"out\"} 8 1000000600\n" +
     kPeakFamily +
     "korvel_peak_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"in\"} 3 1000000300\n"
     "korvel_peak_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"in\"} 9 1000000600\n"
     "korvel_peak_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"out\"} 4 1000000300\n"
     "korvel_peak_rate{target=\"sub/a\\\"b\\\\c\\nd\",direction=\"out\"} 10 1000000600\n"
     "# EOF\n"},
    {"openmetrics: a history of zeros alone gives the families and no sample",
     ExportFormat::kOpenMetrics, {{1000000300, 0, 0, 0, 0}, {1000000000, 0, 0, 0, 0}}, kFresh,
     "t", kRateFamily + kPeakFamily + "# EOF\n"},
    {"openmetrics: times beyond +-9.2e15 s left out and counted, those at it kept",
     ExportFormat::kOpenMetrics, kEdgeTimes, kSample, "t",
     kRateFamily +
     "korvel_rate{target=\"t\",direction=\"in\"} 3 -9200000000000000\n"
     "korvel_rate{target=\"t\",direction=\"in\"} 2 9200000000000000\n"
     "korvel_rate{target=\"t\",direction=\"out\"} 3 -9200000000000000\n"
     "korvel_rate{target=\"t\",direction=\"out\"} 2 9200000000000000\n" +
     kPeakFamily +
     "korvel_peak_rate{target=\"t\",direction=\"in\"} 3 -9200000000000000\n"
     "korvel_peak_rate{target=\"t\",direction=\"in\"} 2 9200000000000000\n"
     "korvel_peak_rate{target=\"t\",direction=\"out\"} 3 -9200000000000000\n"
     "korvel_peak_rate{target=\"t\",direction=\"out\"} 2 9200000000000000\n"
     "# EOF\n",
     2},
    {"openmetrics: a label value is UTF-8, the name's other bytes as \\xNN",
     ExportFormat::kOpenMetrics, {{1000000000, 1, 2, 3, 4}}, kSample, "a\xff\\xff",
     kRateFamily +
     "korvel_rate{target=\"a\\\\xff\\\\\\\\xff\",direction=\"in\"} 1 1000000000\n"
     "korvel_rate{target=\"a\\\\xff\\\\\\\\xff\",direction=\"out\"} 2 1000000000\n" +
     kPeakFamily +
     "korvel_peak_rate{target=\"a\\\\xff\\\\\\\\xff\",direction=\"in\"} 3 1000000000\n"
     "korvel_peak_rate{target=\"a\\\\xff\\\\\\\\xff\",direction=\"out\"} 4 1000000000\n"
     "# EOF\n"},

    {"prom: the newest row's rates, the sample's time and the row count, no timestamps",
     ExportFormat::kProm, kEqualTimes, kSample, "sub/t",
     "# HELP korvel_rate Rate of the newest history row, per second, in the counters' unit.\n"
     "# TYPE korvel_rate gauge\n"
     "korvel_rate{target=\"sub/t\",direction=\"in\"} 7\n"
     "korvel_rate{target=\"sub/t\",direction=\"out\"} 8\n"
     "# HELP korvel_sample_timestamp_seconds Time of the newest sample, in Unix seconds.\n"
     "# TYPE korvel_sample_timestamp_seconds gauge\n"
     "korvel_sample_timestamp_seconds{target=\"sub/t\"} 1000000600\n"
     "# HELP korvel_rows Rows in the target's history.\n"
     "# TYPE korvel_rows gauge\n"
     "korvel_rows{target=\"sub/t\"} 3\n"},
    {"prom: a fresh mark on line 1 gives no sample time; a name that is no UTF-8 made so",
     ExportFormat::kProm, kThreeRows, kFresh, "a\"b\xfe",
     "# HELP korvel_rate Rate of the newest history row, per second, in the counters' unit.\n"
     "# TYPE korvel_rate gauge\n"
     "korvel_rate{target=\"a\\\"b\\\\xfe\",direction=\"in\"} 10\n"
     "korvel_rate{target=\"a\\\"b\\\\xfe\",direction=\"out\"} 20\n"
     "# HELP korvel_rows Rows in the target's history.\n"
     "# TYPE korvel_rows gauge\n"
     "korvel_rows{target=\"a\\\"b\\\\xfe\"} 3\n"},
};

TEST(Export, Texts) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.why);
        const Log log = log_of(c.rows);
        // No time is given, so rows that are not settled come out too, such as the oldest one with
        // its empty seconds.
        const ExportOutcome exported = export_text(c.format, {log, c.sample, c.target});
        EXPECT_EQ(exported.text, c.text);
        // Checked for every format, so a count other than 0 from CSV, JSON or prom fails here as
        // well.
        EXPECT_EQ(exported.rows_beyond_milliseconds, c.left_out);
    }
}

// A history as an update writes it: the newest row, the previous sample's
// own row off the grid, then five-minute rows, the oldest two all zeros
// from before the history began. Settled: 1000000800, 500 and 200 (on the
// grid of 300 s); the oldest is not (no row lies one step below it).
const std::vector<Row> kUpdated = {
    {1000001000, 9, 9, 9, 9},
    {1000000950, 8, 8, 8, 8},
    {1000000800, 3, 4, 5, 6},
    {1000000500, 1, 2, 3, 4},
    {1000000200, 0, 0, 0, 0},
    {999999900, 0, 0, 0, 0},
};

// The sample and the target are the same for all these cases, so the test supplies them.
struct SettledCase {
    const char* why;
    ExportFormat format;
    // Exclusive: with 1000000500 the row at that very time is left out and 1000000800 is the first
    // to appear.
    int64_t after;
    std::string text;
};

// Each settled row has a row one step below it, so its seconds are 300 and never empty, even for
// the first one printed. Whether a row counts as data is still judged on the whole history:
// 1000000200 is marked 0 because the first value that is not 0 comes at 1000000500.
const SettledCase kSettledTexts[] = {
    {"csv: the settled rows oldest first, each 300 s, the one before the history marked",
     ExportFormat::kCsv, 0,
     kCsvHeader +
     "1000000200,300,0,0,0,0,0\n"
     "1000000500,300,1,2,3,4,1\n"
     "1000000800,300,3,4,5,6,1\n"},
    {"csv: only those newer than the time", ExportFormat::kCsv, 1000000500,
     kCsvHeader + "1000000800,300,3,4,5,6,1\n"},
    {"json: the sample as ever, the settled rows newer than the time", ExportFormat::kJson,
     1000000200,
     "{\"target\": \"t\", \"sample\": {\"time\": 1000000600, \"in\": \"123\", "
     "\"out\": \"456\"}, \"rows\": [\n"
     "{\"time\": 1000000500, \"seconds\": 300, \"in\": 1, \"out\": 2, \"in_peak\": 3, "
     "\"out_peak\": 4, \"sampled\": true},\n"
     "{\"time\": 1000000800, \"seconds\": 300, \"in\": 3, \"out\": 4, \"in_peak\": 5, "
     "\"out_peak\": 6, \"sampled\": true}\n"
     "]}\n"},
    {"json: none newer", ExportFormat::kJson, 1000000800,
     "{\"target\": \"t\", \"sample\": {\"time\": 1000000600, \"in\": \"123\", "
     "\"out\": \"456\"}, \"rows\": [\n]}\n"},
    {"openmetrics: the settled data rows; the one before the history gives no sample",
     ExportFormat::kOpenMetrics, 0,
     kRateFamily +
     "korvel_rate{target=\"t\",direction=\"in\"} 1 1000000500\n"
     "korvel_rate{target=\"t\",direction=\"in\"} 3 1000000800\n"
     "korvel_rate{target=\"t\",direction=\"out\"} 2 1000000500\n"
     "korvel_rate{target=\"t\",direction=\"out\"} 4 1000000800\n" +
     kPeakFamily +
     "korvel_peak_rate{target=\"t\",direction=\"in\"} 3 1000000500\n"
     "korvel_peak_rate{target=\"t\",direction=\"in\"} 5 1000000800\n"
     "korvel_peak_rate{target=\"t\",direction=\"out\"} 4 1000000500\n"
     "korvel_peak_rate{target=\"t\",direction=\"out\"} 6 1000000800\n"
     "# EOF\n"},
    {"openmetrics: only rows from before the history newer than the time: no sample",
     ExportFormat::kOpenMetrics, 1000000800, kRateFamily + kPeakFamily + "# EOF\n"},
};

TEST(Export, SettledRowsNewerThanATime) {
    const Log log = log_of(kUpdated);
    for (const SettledCase& c : kSettledTexts) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(export_text(c.format, {log, kSample, "t", c.after}).text, c.text);
    }
    // The newest row's rates alone: the time changes nothing.
    EXPECT_EQ(export_text(ExportFormat::kProm, {log, kSample, "t", 1000000800}).text,
              export_text(ExportFormat::kProm, {log, kSample, "t"}).text);
}

// Settled rows never share a time, so each gives its sample, even the first
// one, whose time row 0 above it has (a second update at the same time).
TEST(Export, SettledRowBelowAnEqualTimeNewestRow) {
    // Row 1 is the settled one: it is on the grid and 1000000200 lies one step below it. Row 0 has
    // its equal directly below and the oldest row has nothing below.
    const Log log =
        log_of({{1000000500, 7, 7, 7, 7}, {1000000500, 5, 6, 5, 6}, {1000000200, 1, 2, 3, 4}});
    const std::string text = export_text(ExportFormat::kOpenMetrics, {log, kSample, "t", 0}).text;
    // In a full export the newest of two equal times wins, which would give 7. Applying that rule
    // before choosing the settled rows would drop row 1, and its 5 would be missing here.
    EXPECT_NE(text.find("korvel_rate{target=\"t\",direction=\"in\"} 5 1000000500\n"),
              std::string::npos)
        << text;
}

// Nothing past the valid rows leaks out, not even as the oldest row's
// seconds: a fresh history holds one row more than it counts.
TEST(Export, OnlyValidRows) {
    // log_of would not do, since the rows after its valid ones are zeros and a leak of them could
    // not be told from real output. fill_fresh leaves a row with a real time there.
    Log log;
    log.fill_fresh(1000000200);
    // Rows count from 0, so the index valid_rows() is the first one past the history. The
    // reference stays good because the log is not changed again.
    const Row& hidden = log.row(static_cast<std::size_t>(log.valid_rows()));
    // With a time of 0 the search below would look for "0", which the output holds anyway, and
    // would say nothing about a leak.
    ASSERT_NE(hidden.time, 0);
    // Needs at least one valid row; with none, the unsigned subtraction would wrap round to a huge
    // index.
    const Row& oldest = log.row(static_cast<std::size_t>(log.valid_rows()) - 1);
    const std::string time = std::to_string(hidden.time);
    for (const ExportFormat format : {ExportFormat::kCsv, ExportFormat::kJson,
                                      ExportFormat::kOpenMetrics, ExportFormat::kProm}) {
        const std::string text = export_text(format, {log, kSample, "t"}).text;
        EXPECT_EQ(text.find(time), std::string::npos);
        if (format == ExportFormat::kCsv) {
            // A leak can also hide in a difference: the oldest time minus the hidden one would
            // fill the seconds field without showing the hidden time itself. The field must
            // therefore be empty. The leading line feed ties the match to the start of a line, and
            // the header's own line feed serves the first row.
            EXPECT_NE(text.find("\n" + std::to_string(oldest.time) + ",,0,0,0,0,0\n"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace korvel::log
