// A file is put in place exactly as an image is, so the same rules guard
// what may stand at its name; "-" shares the summary lines' stream, so the
// caller reads both in command order. A history this run started fresh has
// only its zeros to show, which would pass for an idle target: refused.
#include "korvel/export_command.h"

#include <optional>

#include "korvel/billing_command.h"
#include "korvel/report.h"
#include "log/export.h"
#include "store/output_file.h"

namespace korvel {

namespace {

constexpr std::string_view kStandardOutput = "-";

}  // namespace

Verdict run_export(Run& r, std::span<const std::string> w) {
    const std::string& format_word = w[1];
    const std::string& file = w[2];
    RunContext& c = *r.context;
    if (const std::optional<BillingFormat> billing = billing_format(format_word)) {
        return export_billing(r, *billing, file);
    }
    const std::optional<log::ExportFormat> format = log::export_format(format_word);
    if (!format) return report_command_error(c, {CommandError::kUnknownExportFormat, format_word});
    if (r.fresh_history) return report_no_history_to_export(c, r.speaker);

    // The zone is asked for only where days are reckoned in it.
    const bool by_day =
        *format == log::ExportFormat::kDaily || *format == log::ExportFormat::kDailyJson;
    const log::ExportOutcome exported =
        log::export_text(*format, {r.log, r.written_sample, r.speaker.base_name,
                                   r.settings.settled_after, by_day ? c.zone() : std::string()});
    report_export_left_out(c, r.speaker, exported.rows_beyond_milliseconds);
    report_days_left_out(c, r.speaker, exported.days_left_out);
    return deliver_export(r, file, exported.text);
}

Verdict deliver_export(Run& r, const std::string& file, const std::string& text) {
    RunContext& c = *r.context;
    if (file == kStandardOutput) {
        write_output(c.out, text);
        return report_summary_flush(c, r.speaker);
    }
    return report_image_file(c, r.speaker, file,
                             store::write_output_file(*r.target, file, text, c.umask));
}

}  // namespace korvel
