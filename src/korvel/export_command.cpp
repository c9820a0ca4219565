// A file is put in place exactly as an image is, so the same rules guard
// what may stand at its name; "-" shares the summary lines' stream, so the
// caller reads both in command order. A history this run started fresh has
// only its zeros to show, which would pass for an idle target: refused.
#include "korvel/export_command.h"

#include <cstdio>
#include <optional>

#include "graph/image_file.h"
#include "log/export.h"

namespace korvel {

namespace {

constexpr std::string_view kStandardOutput = "-";

}  // namespace

Verdict run_export(Run& r, std::span<const std::string> w) {
    const std::string& format_word = w[1];
    const std::string& file = w[2];
    const std::optional<log::ExportFormat> format = log::export_format(format_word);
    if (!format) return report_command_error({CommandError::kUnknownExportFormat, format_word});
    if (r.fresh_history) return report_no_history_to_export(r.speaker);

    const log::ExportOutcome exported =
        log::export_text(*format, {r.log, r.written_sample, r.speaker.base_name});
    report_export_left_out(r.speaker, exported.rows_beyond_milliseconds);
    const std::string& text = exported.text;
    if (file == kStandardOutput) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return report_summary_flush(r.speaker);
    }
    return report_image_file(r.speaker, file,
                             graph::write_image_file(file, text, r.speaker.base_name));
}

}  // namespace korvel
