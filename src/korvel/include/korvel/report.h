// The tool's one voice: every message it writes, every summary line and
// every exit status comes from here. The libraries return what happened;
// these functions say it, byte for byte, through the run's context, and
// tell the run what it means.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_failure.h"
#include "graph/graph_request.h"
#include "graph/graph_values.h"
#include "graph/render.h"
#include "korvel/check.h"
#include "korvel/legend.h"
#include "korvel/run_billing.h"
#include "korvel/run_context.h"
#include "korvel/verdict.h"
#include "log/load.h"
#include "log/load_notice.h"
#include "log/new_sample.h"
#include "log/update.h"
#include "store/log_replacement.h"
#include "store/lock.h"
#include "store/target.h"

namespace korvel {

// Exit statuses of a run.
constexpr int kStatusDone = 0;     // every command carried out
constexpr int kStatusFailed = 1;   // the run stopped at a failure
constexpr int kStatusRefused = 2;  // carried out, but an update was refused

// A command word the run cannot carry out as given.
struct CommandError {
    enum Kind {
        kUnknownCommand,  // its first character names no command
        kUnknownOption,   // "-" and a character that names no option
        kTooFewWords,     // its words run past the end of the command line
        kTestDataBound,   // a bound of the test data reads as 0
        kUnknownExportFormat,  // an export format no exporter knows
        kBadScaleFactor,       // an S word that is no whole factor of 1 to 4
        kTitleNotClosed,       // a title of several words ran to the end of the line
        kUnknownPercentileMode,  // a P word that names no rate
        kBadColourWord,          // a G word that is no #rrggbb
    };
    Kind kind = kUnknownCommand;
    std::string word;
};

// Start-up: each returns the exit status of a run that ends there.
int report_usage(RunContext& c, const std::string& program);
int report_help(RunContext& c, const std::string& program, bool version_only);
int report_chdir_failure(RunContext& c, const std::string& directory);
// A run's or a check's name that no target's files can have.
int report_not_a_base_name(RunContext& c, const std::string& name);
int report_no_memory_for_history(RunContext& c);
int report_no_dev_null(RunContext& c, const std::string& program, int error);
int report_out_of_memory(RunContext& c);

Verdict report_lock(RunContext& c, const Speaker& s, const std::string& lock_file,
                    const store::LockOutcome& lock);
Verdict report_load(RunContext& c, const Speaker& s, const log::LoadOutcome& load);

// A command would write the history of `file`, which loaded without its
// older rows for want of memory: the run stops.
Verdict report_rows_lost_to_memory(RunContext& c, const std::string& file);

Verdict report_command_error(RunContext& c, const CommandError& error);

// What words in the legend's grammar were read for: the messages name it.
enum class LegendUse {
    kAxisLegend,  // "l"
    kTitle,       // "T"
};
Verdict report_legend(RunContext& c, const LegendOutcome& legend, LegendUse use);

// An update that would rotate away the target's backup, which holds older
// history than its log (cut short): the run stops, nothing written.
Verdict report_backup_holds_older_history(RunContext& c, const Speaker& s,
                                          const store::Target& target);

// `sample` is what the update was given.
Verdict report_update(RunContext& c, const Speaker& s, const log::NewSample& sample,
                      const log::UpdateOutcome& update);

// The averaging's notes and failures on standard error, the summary lines
// on standard output.
Verdict report_graph(RunContext& c, const Speaker& s, const graph::GraphRequest& request,
                     const graph::GraphComputation& graph);
Verdict report_render(RunContext& c, const Speaker& s, const std::string& file,
                      const graph::RenderOutcome& render);
Verdict report_image_file(RunContext& c, const Speaker& s, const std::string& file,
                          const std::optional<base::SystemFailure>& failure);
// An export of a history this run started fresh, which holds nothing to show.
Verdict report_no_history_to_export(RunContext& c, const Speaker& s);
// Rows of the history an export had to leave out, said before it is written.
void report_export_left_out(RunContext& c, const Speaker& s, int64_t rows_beyond_milliseconds);
// Days older than the daily exports hold, said before the export is written.
void report_days_left_out(RunContext& c, const Speaker& s, int64_t days);
// The billing store's warnings, in order; the run goes on.
void report_billing(RunContext& c, const Speaker& s, const std::vector<BillingNotice>& notices);
// B or a billing export that cannot be carried out: the run stops.
Verdict report_billing_error(RunContext& c, const Speaker& s, const BillingError& e);

// Standard output must have taken the summary lines: the caller reads them.
Verdict report_summary_flush(RunContext& c, const Speaker& s);

// The check: one line per target on standard output, then the status of
// the worst target (or of a directory that cannot be read).
void report_check_target(RunContext& c, const TargetCheck& t, bool json);
void report_check_stray(RunContext& c, const StrayCheck& s, bool json);
int report_check_finished(RunContext& c, const std::string& program, Health worst);
int report_unreadable_directory(RunContext& c, const std::string& program,
                                const std::string& directory, int error);

// A batch: what a group's commit gave a staged update, into the run's own
// messages: its rotation warnings, or the update's write-failure messages,
// or those of a new log that did not take the log's name; then what became
// of its billing store.
void report_commit(Output& err, const Speaker& s, const store::ReplaceOutcome& commit);
// A staged billing store that was not put in place: the warning an update
// gives, into the run's own messages.
void report_store_commit(Output& err, const Speaker& s, const store::StoreOutcome& store);
// A line that is no run's words; `reason` says why.
void report_unread_line(RunContext& c, int line, const char* reason);
// A --batch line inside a batch.
int report_nested_batch(RunContext& c);
// --shard given a word that is no I/N with 1 <= I <= N <= `most`.
int report_bad_shard(RunContext& c, const std::string& word, uint64_t most);
// The batch's input could not be opened or read (`name` as the manual
// names it), or another account could have put its lines there.
int report_unreadable_input(RunContext& c, const std::string& program, const std::string& name,
                            const base::SystemFailure& failure);
// A run's messages, each line after "line N: " and the last one ended, and,
// when memory ran out for what its group's commit had to say, that. Nothing
// is allocated: the commit may have left none.
void report_run_messages(std::FILE* messages, int line, std::string_view text, bool lost_to_memory);
// A run's reply: "SKIP" for a line of another shard, else "OK" for status
// 0 and "ERROR N" for any other; nothing is allocated.
void report_reply(std::FILE* replies, int status, bool skipped);
// The batch's standard output refused the replies.
int report_replies_failed(RunContext& c, const std::string& program, int error);

// The status of a run that carried out every command.
int finished_status(bool refused_update);

}  // namespace korvel
