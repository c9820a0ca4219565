// The history in the formats other tools read: CSV and JSON for people and
// scripts, OpenMetrics for backfilling Prometheus, and the Prometheus text
// format for node_exporter's textfile collector. Each is a pure function of
// the log in memory and returns the whole text; threads may export one Log
// at once while nothing changes it, but for the traffic per day (daily,
// daily-json), whose days are reckoned by changing the process's TZ. CSV,
// JSON and OpenMetrics may instead hold only the settled rows newer than a
// time: what a receiver fed every few minutes has not had yet, and will
// never see change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "log/history.h"

namespace korvel::log {

enum class ExportFormat { kCsv, kJson, kOpenMetrics, kProm, kDaily, kDailyJson };

// The format a word names ("csv", "json", "openmetrics", "prom", "daily",
// "daily-json"), or none.
std::optional<ExportFormat> export_format(std::string_view word);

// What an export shows: the rows of `log`, and the sample as line 1 of the
// log file holds it, which after an amount or gauge update differs from the
// "0" that memory keeps for the next subtraction.
struct ExportSource {
    const Log& log;
    const RawSample& written_sample;
    std::string_view target;  // the base name as given
    // When given, CSV, JSON and OpenMetrics show only the settled rows
    // (log/settled_rows.h) that end after this time; else every valid row.
    std::optional<int64_t> settled_after = std::nullopt;
    std::string zone = {};    // daily and daily-json: the zone of their days
};

// What an export made: the text, and what the format had to leave out.
struct ExportOutcome {
    std::string text;
    int64_t rows_beyond_milliseconds = 0;  // openmetrics only
    int64_t days_left_out = 0;             // daily, daily-json: before the most they hold
};

// True unless the sample marks a fresh history, which has no sample yet.
bool has_sample(const RawSample& sample);

// The valid rows that are data: all but the oldest ones whose four values
// are all 0, which are taken as rows from before the history began (a fresh
// history's zeros). Rows 0 .. sampled_rows(log) - 1, newest first.
std::size_t sampled_rows(const Log& log);

// Whether row i of `rows` (a history's valid rows, newest first) is data,
// as sampled_rows tells: some row from it on holds a value. Reads from row
// i on only as far as the first such row.
bool is_sampled(std::span<const Row> rows, std::size_t i);

// Row times beyond this, either way, do not fit in the milliseconds of an
// int64, which is how Prometheus keeps time: 9.2e15 s, some 290 million years.
constexpr int64_t kMostMillisecondSeconds = 9'200'000'000'000'000;

// A header, then each row shown, oldest first: time, seconds since the next
// older row (empty for the history's oldest), in, out, in_peak, out_peak,
// and sampled (1 for data, 0 for a row from before the history began).
std::string csv_text(const ExportSource& source);

// {"target", "sample", "rows"}: the raw counter words stay strings, every
// other number is an integer, the oldest row's seconds are null, and each
// row's "sampled" says whether it is data.
std::string json_text(const ExportSource& source);

// Gauges korvel_rate and korvel_peak_rate by target and direction, one
// sample per row time in ascending order (the newest of equal-time rows),
// for the rows shown that are data and whose times fit in milliseconds; the
// data rows left out for their times are counted.
ExportOutcome openmetrics_text(const ExportSource& source);

// The newest rates, the newest sample's time and the row count, without
// timestamps: the textfile collector refuses them.
std::string prom_text(const ExportSource& source);

// The traffic per day in the source's zone (log/daily_totals.h), as CSV
// (kDaily) or JSON (kDailyJson); the days beyond the most it holds counted.
ExportOutcome daily_text(ExportFormat format, const ExportSource& source);

ExportOutcome export_text(ExportFormat format, const ExportSource& source);

}  // namespace korvel::log
