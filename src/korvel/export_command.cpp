// A file is put in place exactly as an image is, so the same rules guard
// what may stand at its name; "-" shares the summary lines' stream, so the
// caller reads both in command order.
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

    const std::string text =
        log::export_text(*format, {r.log, r.written_sample, r.speaker.base_name});
    if (file == kStandardOutput) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return report_summary_flush(r.speaker);
    }
    return report_image_file(r.speaker, file, graph::write_image_file(file, text, r.speaker.base_name));
}

}  // namespace korvel
