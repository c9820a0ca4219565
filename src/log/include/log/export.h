// The history in the formats other tools read: CSV and JSON for people and
// scripts, OpenMetrics for backfilling Prometheus, and the Prometheus text
// format for node_exporter's textfile collector. Each is a pure function of
// the log in memory and returns the whole text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "log/history.h"

namespace korvel::log {

enum class ExportFormat { kCsv, kJson, kOpenMetrics, kProm };

// The format a word names ("csv", "json", "openmetrics", "prom"), or none.
std::optional<ExportFormat> export_format(std::string_view word);

// What an export shows: the rows of `log`, and the sample as line 1 of the
// log file holds it, which after an amount or gauge update differs from the
// "0" that memory keeps for the next subtraction.
struct ExportSource {
    const Log& log;
    const RawSample& written_sample;
    std::string_view target;  // the base name as given
};

// True unless the sample marks a fresh history, which has no sample yet.
bool has_sample(const RawSample& sample);

// A header, then each valid row oldest first: time, seconds since the next
// older row (empty for the oldest), in, out, in_peak, out_peak.
std::string csv_text(const Log& log);

// {"target", "sample", "rows"}: the raw counter words stay strings, every
// other number is an integer, and the oldest row's seconds are null.
std::string json_text(const ExportSource& source);

// Gauges korvel_rate and korvel_peak_rate by target and direction, one
// sample per row time in ascending order (the newest of equal-time rows).
std::string openmetrics_text(const ExportSource& source);

// The newest rates, the newest sample's time and the row count, without
// timestamps: the textfile collector refuses them.
std::string prom_text(const ExportSource& source);

std::string export_text(ExportFormat format, const ExportSource& source);

}  // namespace korvel::log
