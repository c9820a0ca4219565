// Every format walks the valid rows oldest first; numbers are written with
// to_chars into one growing string, so a full log costs little beside the
// load. Names given by the caller (the target) are escaped as each format
// requires; the numbers never need it.
#include "log/export.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/saturate.h"
#include "base/json_text.h"
#include "base/name_text.h"
#include "log/daily_totals.h"
#include "log/settled_rows.h"
#include "number_text.h"

namespace korvel::log {

namespace {

// The column order is the order csv_text appends its fields in, so a change to one needs the same
// change in the other.
constexpr std::string_view kCsvHeader = "time,seconds,in,out,in_peak,out_peak,sampled\n";

constexpr std::string_view kRateHelp =
    "Average rate over the interval ending at the sample, per second, in the counters' unit.";
constexpr std::string_view kPeakHelp =
    "Largest rate within the interval ending at the sample, per second, in the counters' unit.";
constexpr std::string_view kNewestRateHelp =
    "Rate of the newest history row, per second, in the counters' unit.";
constexpr std::string_view kTimestampHelp = "Time of the newest sample, in Unix seconds.";
constexpr std::string_view kRowsHelp = "Rows in the target's history.";

// A label value of both Prometheus text formats, which must be UTF-8: the
// name made so by the name rule, then backslash, double quote and line feed
// escaped, the characters the formats require escaped.
void append_label_value(std::string& text, std::string_view s) {
    std::string name;
    base::append_name_text(name, s, base::NameEscapes::kInvalidBytes);
    text.push_back('"');
    for (const char c : name) {
        if (c == '\\' || c == '"') {
            text.push_back('\\');
            text.push_back(c);
        } else if (c == '\n') {
            text.append("\\n");
        } else {
            text.push_back(c);
        }
    }
    text.push_back('"');
}

// name{target="..."[,direction="..."]}
void append_series(std::string& text, std::string_view name, std::string_view target,
                   std::string_view direction) {
    text.append(name);
    text.append("{target=");
    append_label_value(text, target);
    // The families with one value per target pass an empty direction, which leaves the label out
    // instead of writing it empty.
    if (!direction.empty()) {
        text.append(",direction=");
        append_label_value(text, direction);
    }
    text.push_back('}');
}

// Written once per metric name, ahead of its series: the in and out series share one family, and
// the text formats allow a single TYPE line per name.
void append_family(std::string& text, std::string_view name, std::string_view help) {
    text.append("# HELP ").append(name).push_back(' ');
    text.append(help).push_back('\n');
    text.append("# TYPE ").append(name).append(" gauge\n");
}

// A row of all zeros may be one from before the history began.
bool holds_a_value(const Row& row) {
    // The peaks count too, so a row whose averages are both 0 but which saw a burst still holds a
    // value.
    return row.in != 0 || row.out != 0 || row.in_peak != 0 || row.out_peak != 0;
}

// valid_rows() is signed, so a count of zero or below becomes 0 here before the cast could wrap it
// into a huge size.
std::size_t valid_count(const Log& log) {
    return log.valid_rows() > 0 ? static_cast<std::size_t>(log.valid_rows()) : 0;
}

// The seconds row i covers, back to the next older row; none for the oldest
// of `count` rows, which reaches back to nothing the export shows.
std::optional<int64_t> seconds_covered(const Log& log, std::size_t i, std::size_t count) {
    // `count` is the log's valid rows, not the rows shown, so when settled_after narrows the
    // export its oldest row still gets its seconds from the older row next to it in the log.
    if (i + 1 >= count) return std::nullopt;
    // Saturating, because the times come from the log and the difference of two extreme int64
    // values would overflow.
    return base::sub_sat(log.row(i).time, log.row(i + 1).time);
}

bool fits_milliseconds(int64_t time) {
    return time >= -kMostMillisecondSeconds && time <= kMostMillisecondSeconds;
}

// The rows an export shows: every valid row, or with `settled_after` only
// the settled five-minute rows newer than it.
RowRange shown_rows(const ExportSource& source) {
    const std::size_t count = valid_count(source.log);
    if (!source.settled_after) return {0, count};
    // The span is cut to the valid rows first, so that no row past them can be picked. It starts
    // at row 0, so the range's indexes are log indexes as well.
    return settled_rows(source.log.rows().first(count), *source.settled_after);
}

// Whether row i of `rows` gives an OpenMetrics sample: its time fits, and
// of equal-time rows the newest, which comes first.
bool gives_sample(const Log& log, RowRange rows, std::size_t i) {
    // The test for rows.newest comes first, so row i - 1 is read only inside the range. With times
    // 300, 200, 200, 100 in rows 0 to 3, row 2 is skipped because row 1 has its time, and three
    // samples remain.
    return fits_milliseconds(log.row(i).time) &&
           (i == rows.newest || log.row(i - 1).time != log.row(i).time);
}

// One series of the OpenMetrics text: every distinct time of `rows`, ascending.
void append_samples(std::string& text, const Log& log, RowRange rows, std::string_view name,
                    std::string_view target, std::string_view direction,
                    int64_t Row::*field) {
    // The series' name and labels are the same on every line: escaped once.
    std::string series;
    append_series(series, name, target, direction);
    series.push_back(' ');
    // An upper bound for each line: the series with its space, two integers, the space between
    // them and the line feed. The loop then never has to grow the text.
    text.reserve(text.size() + rows.size() * (series.size() + 2 * kInt64Chars + 2));
    // Newest rows have the lowest indexes, so counting down gives ascending times. A range with
    // newest 2 and oldest 5 visits 4, 3, 2, and an empty one visits nothing, with no unsigned
    // index used after passing below 0.
    for (std::size_t i = rows.oldest; i-- > rows.newest;) {
        if (!gives_sample(log, rows, i)) continue;
        const Row& row = log.row(i);
        text.append(series);
        append_int(text, row.*field);
        text.push_back(' ');
        append_int(text, row.time);
        text.push_back('\n');
    }
}

}  // namespace

// The match is exact and case-sensitive, and any other word, the empty one included, gives no
// format.
std::optional<ExportFormat> export_format(std::string_view word) {
    if (word == "csv") return ExportFormat::kCsv;
    if (word == "json") return ExportFormat::kJson;
    if (word == "openmetrics") return ExportFormat::kOpenMetrics;
    if (word == "prom") return ExportFormat::kProm;
    if (word == "daily") return ExportFormat::kDaily;
    if (word == "daily-json") return ExportFormat::kDailyJson;
    return std::nullopt;
}

// A leading 'x' in the `in` text alone marks a missing sample. Empty text counts as a sample, and
// the size test keeps [0] from being read on it.
bool has_sample(const RawSample& sample) { return sample.in.empty() || sample.in[0] != 'x'; }

// Only the unbroken run of zero rows at the oldest end is dropped. Of five valid rows where rows
// 1, 3 and 4 are all zeros, the result is 3: row 1 stays, since row 2 is older and holds a value.
std::size_t sampled_rows(const Log& log) {
    std::size_t count = valid_count(log);
    while (count > 0 && !holds_a_value(log.row(count - 1))) --count;
    return count;
}

// A row is sampled if it or an older one holds a value, which over the valid rows is the same as i
// < sampled_rows(). This scans on each call, so the walks below compute sampled_rows() once
// instead.
bool is_sampled(std::span<const Row> rows, std::size_t i) {
    for (; i < rows.size(); ++i) {
        if (holds_a_value(rows[i])) return true;
    }
    return false;
}

std::string csv_text(const ExportSource& source) {
    const Log& log = source.log;
    std::string text(kCsvHeader);
    // Both counts are taken over the whole log, so a row gets the same seconds and sampled flag
    // whether or not settled_after limits what is shown.
    const std::size_t count = valid_count(log);
    const std::size_t sampled = sampled_rows(log);
    const RowRange rows = shown_rows(source);
    for (std::size_t i = rows.oldest; i-- > rows.newest;) {
        const Row& row = log.row(i);
        append_int(text, row.time);
        text.push_back(',');
        // The comma is already written, so the oldest valid row gets an empty field and the
        // columns stay aligned.
        if (const std::optional<int64_t> seconds = seconds_covered(log, i, count)) {
            append_int(text, *seconds);
        }
        for (const int64_t v : {row.in, row.out, row.in_peak, row.out_peak}) {
            text.push_back(',');
            append_int(text, v);
        }
        text.append(i < sampled ? ",1\n" : ",0\n");
    }
    return text;
}

std::string json_text(const ExportSource& source) {
    const Log& log = source.log;
    const RawSample& sample = source.written_sample;
    std::string text("{\"target\": ");
    base::append_json_string(text, source.target);
    text.append(", \"sample\": ");
    if (has_sample(sample)) {
        text.append("{\"time\": ");
        append_int(text, sample.time);
        text.append(", \"in\": ");
        // The counters go out as strings with their digits as recorded, since they can be wider
        // than any integer or double a JSON reader would use.
        base::append_json_string(text, sample.in);
        text.append(", \"out\": ");
        base::append_json_string(text, sample.out);
        text.push_back('}');
    } else {
        text.append("null");
    }
    text.append(", \"rows\": [");
    const std::size_t count = valid_count(log);
    const std::size_t sampled = sampled_rows(log);
    const RowRange rows = shown_rows(source);
    for (std::size_t i = rows.oldest; i-- > rows.newest;) {
        const Row& row = log.row(i);
        // The walk starts at the oldest row, so i + 1 == rows.oldest marks the first element, the
        // one with no comma before it.
        text.append(i + 1 == rows.oldest ? "\n" : ",\n");
        text.append("{\"time\": ");
        append_int(text, row.time);
        text.append(", \"seconds\": ");
        if (const std::optional<int64_t> seconds = seconds_covered(log, i, count)) {
            append_int(text, *seconds);
        } else {
            text.append("null");
        }
        text.append(", \"in\": ");
        append_int(text, row.in);
        text.append(", \"out\": ");
        append_int(text, row.out);
        text.append(", \"in_peak\": ");
        append_int(text, row.in_peak);
        text.append(", \"out_peak\": ");
        append_int(text, row.out_peak);
        text.append(i < sampled ? ", \"sampled\": true}" : ", \"sampled\": false}");
    }
    text.append("\n]}\n");
    return text;
}

ExportOutcome openmetrics_text(const ExportSource& source) {
    const Log& log = source.log;
    // Rows from before the history began give no samples.
    RowRange rows = shown_rows(source);
    rows.oldest = std::min(rows.oldest, sampled_rows(log));
    // If every shown row is older than the history, the line above can put oldest below newest:
    // rows 6 to 10 with 4 sampled rows would run from 6 to 4. Lowering newest as well makes that
    // an empty range.
    rows.newest = std::min(rows.newest, rows.oldest);
    ExportOutcome om;
    std::string& text = om.text;
    append_family(text, "korvel_rate", kRateHelp);
    // All in samples come before the out samples, as OpenMetrics does not let the samples of
    // different series interleave within a family.
    append_samples(text, log, rows, "korvel_rate", source.target, "in", &Row::in);
    append_samples(text, log, rows, "korvel_rate", source.target, "out", &Row::out);
    append_family(text, "korvel_peak_rate", kPeakHelp);
    append_samples(text, log, rows, "korvel_peak_rate", source.target, "in", &Row::in_peak);
    append_samples(text, log, rows, "korvel_peak_rate", source.target, "out", &Row::out_peak);
    // OpenMetrics requires this as the last line; a reader takes a text without it as truncated.
    text.append("# EOF\n");
    // Counted once per row, not once for each of the four series. Rows skipped only for repeating
    // a time are not counted.
    for (std::size_t i = rows.newest; i < rows.oldest; ++i) {
        if (!fits_milliseconds(log.row(i).time)) ++om.rows_beyond_milliseconds;
    }
    return om;
}

// A snapshot, not a history: it reads the newest row and the row count whatever settled_after
// says, and its lines carry no timestamps, so the sample's time is a gauge of its own.
std::string prom_text(const ExportSource& source) {
    const Log& log = source.log;
    std::string text;
    // Row 0 is only meaningful with at least one valid row; otherwise the whole rate family is
    // left out, while korvel_rows below still reports 0.
    if (valid_count(log) > 0) {
        append_family(text, "korvel_rate", kNewestRateHelp);
        for (const auto& [direction, value] :
             {std::pair<std::string_view, int64_t>{"in", log.row(0).in}, {"out", log.row(0).out}}) {
            append_series(text, "korvel_rate", source.target, direction);
            text.push_back(' ');
            append_int(text, value);
            text.push_back('\n');
        }
    }
    if (has_sample(source.written_sample)) {
        append_family(text, "korvel_sample_timestamp_seconds", kTimestampHelp);
        append_series(text, "korvel_sample_timestamp_seconds", source.target, "");
        text.push_back(' ');
        append_int(text, source.written_sample.time);
        text.push_back('\n');
    }
    append_family(text, "korvel_rows", kRowsHelp);
    append_series(text, "korvel_rows", source.target, "");
    text.push_back(' ');
    append_int(text, static_cast<int64_t>(valid_count(log)));
    text.push_back('\n');
    return text;
}

// The totals come from the whole log, so settled_after has no effect here. The CSV form has no
// place for the target and zone, which only the JSON form names.
ExportOutcome daily_text(ExportFormat format, const ExportSource& source) {
    const DailyTotals totals = daily_totals(source.log, source.zone);
    ExportOutcome exported;
    exported.text = format == ExportFormat::kDaily
                        ? daily_csv(totals.days)
                        : daily_json(totals.days, source.target, source.zone);
    exported.days_left_out = totals.days_left_out;
    return exported;
}

ExportOutcome export_text(ExportFormat format, const ExportSource& source) {
    switch (format) {
        // The braces fill in the text alone; the counts of rows and days left out keep their
        // defaults for formats that leave none out.
        case ExportFormat::kCsv: return {csv_text(source)};
        case ExportFormat::kJson: return {json_text(source)};
        case ExportFormat::kOpenMetrics: return openmetrics_text(source);
        case ExportFormat::kProm: return {prom_text(source)};
        case ExportFormat::kDaily:
        case ExportFormat::kDailyJson: return daily_text(format, source);
    }
    // Reached only by a value that is none of the enumerators, which yields an empty outcome.
    return {};
}

}  // namespace korvel::log
