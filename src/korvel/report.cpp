// Messages go to the run's error output as they are formatted, in the order
// the outcome recorded them; summary lines go to its standard output, whose
// flush decides whether the caller got them.
#include "korvel/report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/name_text.h"
#include "korvel/check_report.h"
#include "korvel/help.h"
#include "log/daily_totals.h"

namespace korvel {

namespace {

// Shared by report_out_of_memory and the lost_to_memory branch of report_run_messages. The line
// end is part of the text, so neither adds one.
constexpr char kOutOfMemory[] = "Korvel ERROR: Out of memory\n";

// A reason after the program's name, as perror writes the system's.
void own_error(Output& err, const std::string& program, const char* reason) {
    // With no program name the ": " goes too, as perror does for an empty prefix, so the line does
    // not start with a stray colon.
    if (program.empty()) {
        print_output(err, "%s\n", reason);
    } else {
        print_output(err, "%s: %s\n", program.c_str(), reason);
    }
}

// The errno comes in as a value, not read from the global, because the writes and calls made
// between a failure and its message may change it.
void system_error(Output& err, const std::string& program, int error) {
    own_error(err, program, std::strerror(error));
}

// A failure after the program's name: a rule's reason, else the errno's text.
void failure_error(Output& err, const std::string& program, const base::SystemFailure& failure) {
    own_error(err, program, base::failure_text(failure));
}

// int64_t is long on some platforms and long long on others. The cast makes %lld right on each,
// and print_output's format attribute has the compiler check it.
long long signed_value(int64_t v) { return static_cast<long long>(v); }

// Writes each note's line `repeats` times, so a note with repeats 3 gives three equal lines and
// one with 0 gives none. report_update and report_graph call it before they look at their status,
// so the notes come out ahead of any failure message.
void report_notes(Output& err, const log::AveragingNotes& notes) {
    for (const log::AveragingNote& note : notes) {
        for (int64_t k = 0; k < note.repeats; ++k) {
            if (note.coverage == log::Coverage::kReadAhead) {
                write_output(err, "ERROR: Korvel is trying to read ahead of the available data\n");
            } else {
                // The width of 8 pads with blanks on the left: 300 seconds prints as five blanks
                // and "300".
                print_output(err, "ERROR: StepTime does not match Avc %8llu. Please Report this.\n",
                             static_cast<unsigned long long>(note.covered_seconds));
            }
        }
    }
}

// What n.value holds depends on the kind: a line number for kNotARow, a time for kOutOfOrder. This
// function only words the notice; whether the run goes on is for report_load to say.
void report_notice(Output& err, const Speaker& s, const log::LoadNotice& n) {
    const char* program = s.program.c_str();
    const char* base = s.base_name.c_str();
    switch (n.kind) {
        case log::LoadNotice::kBadSampleLine:
            print_output(err, "Read Error: File %s lin 1\n", n.file.c_str());
            break;
        case log::LoadNotice::kNotARow:
            print_output(err, "Korvel ERROR: %s found %s's log file was corrupt\n"
                         "          line %lld is not a history row\n",
                         program, base, signed_value(n.value));
            break;
        case log::LoadNotice::kOutOfOrder:
            print_output(err, "Korvel ERROR: %s found %s's log file was corrupt\n"
                         "          or not in sorted order:\ntime: %lld.",
                         program, base, signed_value(n.value));
            break;
        // Two causes share one message, so the text alone does not tell a log with too many rows
        // from a lack of memory for them.
        case log::LoadNotice::kTooManyRows:
        case log::LoadNotice::kNoMemoryForRows:
            print_output(err, "Korvel WARNING: (pay attention to this)\n"
                         "WARNING: %s found %s's log file had too many entries, data discarded\n",
                         program, base);
            break;
        case log::LoadNotice::kPrimaryNotLoaded:
            print_output(err, "Korvel WARNING: %s could not read the primary log file for %s\n",
                         program, base);
            break;
        case log::LoadNotice::kBackupNotLoaded:
            print_output(err, "Korvel WARNING: %s The backup log file for %s was invalid as well\n",
                         program, base);
            break;
        case log::LoadNotice::kUnreadable:
            print_output(err, "Korvel ERROR: %s can't read %s: %s\n", program, n.file.c_str(),
                         base::failure_text(n.failure));
            break;
        case log::LoadNotice::kOutOfMemory:
            print_output(err, "Korvel ERROR: Out of memory reading %s\n", n.file.c_str());
            break;
        case log::LoadNotice::kDamagedKept:
            print_output(err, "Korvel ERROR: %s won't start a fresh history over %s, which is "
                         "damaged\n",
                         program, n.file.c_str());
            break;
    }
}

// w.to is read only for a rename; a removal has just the one name.
void report_rotation(Output& err, const Speaker& s, const store::RotationWarning& w) {
    if (w.kind == store::RotationWarning::kCannotRemove) {
        print_output(err, "Korvel WARNING: %s Can't remove %s updating log file\n",
                     s.program.c_str(), w.from.c_str());
    } else {
        print_output(err, "Korvel WARNING: %s Can't rename %s to %s updating log file\n",
                     s.program.c_str(), w.from.c_str(), w.to.c_str());
    }
}

// The image could not be put in place (`opening`) or written.
Verdict image_failure(Output& err, const Speaker& s, const std::string& file, bool opening,
                      const base::SystemFailure& failure) {
    // The reason comes first and the line naming the file second, so one failure is two lines of
    // output. `opening` changes only the second line. The verdict is the same either way, which
    // lets callers return this call directly.
    failure_error(err, s.program, failure);
    if (opening) {
        print_output(err, "Korvel Error: Can't open %s for write\n", file.c_str());
    } else {
        print_output(err, "Korvel Error: Can't write %s\n", file.c_str());
    }
    return Verdict::kStop;
}

// A new log that did not take the log's name: its rename's warning, then
// what it means, since the sample is in no file a run reads.
void log_not_in_place(Output& err, const Speaker& s, const store::ReplaceOutcome& r) {
    // report_update uses this for a log replaced on its own and report_commit for one committed
    // with a group, so both word it alike. It returns no verdict because report_commit has none to
    // give.
    for (const store::RotationWarning& w : r.warnings) report_rotation(err, s, w);
    print_output(err, "Korvel ERROR: Can't put the new log of %s in place; nothing was recorded\n",
                 s.base_name.c_str());
}

// A billing store that could not be written; the log's update went on.
void store_not_written(Output& err, const Speaker& s, const std::string& file,
                       const base::SystemFailure& failure) {
    // A warning without a verdict: report_billing and report_store_commit both end up here, and
    // neither stops the run.
    print_output(err, "Korvel WARNING: %s can't write %s: %s; billing not updated\n",
                 s.program.c_str(), file.c_str(), base::failure_text(failure));
}

// Bytes gathered on the stack and written a piece at a time: a batch run's
// block of messages goes out in one write, unless it is longer than a
// piece, and takes no memory of its own.
constexpr std::size_t kMessagePiece = 4096;
// The first `used` bytes wait to be written, and `used` never passes kMessagePiece. There is no
// destructor to write what is left, so whoever fills one must call flush at the end.
struct PieceWriter {
    std::FILE* stream = nullptr;
    std::array<char, kMessagePiece> bytes{};
    std::size_t used = 0;
};

// `used` goes back to 0 whatever fwrite took, so put finds room after a flush and its loop comes
// to an end.
void flush(PieceWriter& w) {
    if (w.used > 0) std::fwrite(w.bytes.data(), 1, w.used, w.stream);
    w.used = 0;
}

// Splits text where the piece ends. With 4090 bytes used and 10 to add, the first turn copies 6
// and fills the piece; the second flushes it, copies the other 4 and leaves `used` at 4.
void put(PieceWriter& w, std::string_view text) {
    while (!text.empty()) {
        // A full piece is written only once more text arrives, so a block of exactly 4096 bytes
        // still goes out in the one final flush. The test has to come before the copy: with no
        // room left n would be 0 and the loop would not move on.
        if (w.used == w.bytes.size()) flush(w);
        const std::size_t n = std::min(text.size(), w.bytes.size() - w.used);
        std::memcpy(w.bytes.data() + w.used, text.data(), n);
        w.used += n;
        text.remove_prefix(n);
    }
}

}  // namespace

// The usage text goes to the error output with a failed status, while report_help writes to
// standard output and can succeed. A caller reading summary lines does not get usage text mixed
// in.
int report_usage(RunContext& c, const std::string& program) {
    Output& err = c.err;
    write_output(err, usage_text(program));
    return kStatusFailed;
}

// Help counts as done only when the flush succeeds, because a buffered stream can accept the text
// and fail later when it is written out. On failure the reason goes to the error output, the one
// still expected to work.
int report_help(RunContext& c, const std::string& program, bool version_only) {
    const std::string text = version_only ? version_text() : help_text(program);
    write_output(c.out, text);
    int error = 0;
    if (flush_output(c.out, error)) return kStatusDone;
    system_error(c.err, program, error);
    return kStatusFailed;
}

int report_chdir_failure(RunContext& c, const std::string& directory) {
    Output& err = c.err;
    print_output(err, "Korvel ERROR: Chdir to %s failed ...\n", directory.c_str());
    return kStatusFailed;
}

int report_not_a_base_name(RunContext& c, const std::string& name) {
    Output& err = c.err;
    print_output(err, "Korvel ERROR: \"%s\" is not a base name\n", name.c_str());
    return kStatusFailed;
}

int report_no_memory_for_history(RunContext& c) {
    Output& err = c.err;
    write_output(err, "Korvel ERROR: Out of memory in main\n");
    return kStatusFailed;
}

// main calls this before any command is run, with the errno that its descriptor check returned, so
// the reason does not depend on errno still being intact.
int report_no_dev_null(RunContext& c, const std::string& program, int error) {
    Output& err = c.err;
    print_output(err, "Korvel ERROR: %s can't open /dev/null: %s\n", program.c_str(),
                 std::strerror(error));
    return kStatusFailed;
}

// Writes a constant and formats nothing, since main calls it after an allocation has already
// failed.
int report_out_of_memory(RunContext& c) {
    Output& err = c.err;
    write_output(err, kOutOfMemory);
    return kStatusFailed;
}

// Turns the lock's outcome into the run's next step. Only a lock file that cannot be opened and a
// wait that ran out stop the run, each with one message naming the lock file.
Verdict report_lock(RunContext& c, const Speaker& s, const std::string& lock_file,
                    const store::LockOutcome& lock) {
    Output& err = c.err;
    switch (lock.status) {
        case store::LockOutcome::kLocked:
        // kUnlocked goes on just as kLocked does, and without a message, so a kGoOn from here does
        // not prove that the lock is held.
        case store::LockOutcome::kUnlocked: return Verdict::kGoOn;
        case store::LockOutcome::kCannotOpen:
            print_output(err, "Korvel ERROR: %s can't lock %s: %s\n", s.program.c_str(),
                         lock_file.c_str(), base::failure_text(lock.failure));
            return Verdict::kStop;
        case store::LockOutcome::kTimedOut:
            print_output(err, "Korvel ERROR: %s gave up waiting for %s\n", s.program.c_str(),
                         lock_file.c_str());
            return Verdict::kStop;
    }
    // The cases above all return, so this answers only for a status without a case: the run stops
    // rather than go on with a lock nobody judged. The other reports with a status switch end the
    // same way.
    return Verdict::kStop;
}

// The notices do not decide the verdict; load.loaded alone does. A load that warned about the
// primary log but still got its history is reported and goes on.
Verdict report_load(RunContext& c, const Speaker& s, const log::LoadOutcome& load) {
    for (const log::LoadNotice& n : load.notices) report_notice(c.err, s, n);
    return load.loaded ? Verdict::kGoOn : Verdict::kStop;
}

// The same words as report_notice gives for kOutOfMemory, for a caller that has a file name but no
// LoadNotice.
Verdict report_rows_lost_to_memory(RunContext& c, const std::string& file) {
    Output& err = c.err;
    print_output(err, "Korvel ERROR: Out of memory reading %s\n", file.c_str());
    return Verdict::kStop;
}

// Each kind ends in kStop, so a mistake on the command line also keeps the commands after it from
// running. kTestDataBound and kTitleNotClosed do not print e.word.
Verdict report_command_error(RunContext& c, const CommandError& e) {
    Output& err = c.err;
    const char* word = e.word.c_str();
    switch (e.kind) {
        case CommandError::kUnknownCommand:
            print_output(err, "Korvel ERROR: Can't cope with %s, sorry!\n", word);
            break;
        case CommandError::kUnknownOption:
            print_output(err, "Korvel ERROR: Unknown option: %s, sorry!\n", word);
            break;
        case CommandError::kTooFewWords:
            print_output(err, "Korvel ERROR: Too few words after %s, sorry!\n", word);
            break;
        case CommandError::kTestDataBound:
            write_output(err, "Korvel ERROR: Test data needs a bound other than 0, sorry!\n");
            break;
        case CommandError::kUnknownExportFormat:
            print_output(err, "Korvel ERROR: Unknown export format: %s, sorry!\n", word);
            break;
        case CommandError::kBadScaleFactor:
            // The range is spelled out in the text, while the scale_factor declaration speaks of
            // graph::kMinScaleFactor and graph::kMaxScaleFactor. A change to those constants has
            // to be repeated here.
            print_output(err, "Korvel ERROR: Scale factor %s is not 1 to 4, sorry!\n", word);
            break;
        case CommandError::kTitleNotClosed:
            write_output(err, "Korvel ERROR: The title after T is not closed with \"]\", sorry!\n");
            break;
        case CommandError::kUnknownPercentileMode:
            print_output(err, "Korvel ERROR: Percentile mode %s is not in, out, max, sum or off, "
                         "sorry!\n", word);
            break;
        case CommandError::kBadColourWord:
            print_output(err, "Korvel ERROR: Colour word %s is not #rrggbb, sorry!\n", word);
            break;
    }
    return Verdict::kStop;
}

// Titles and legends share one outcome type, and `use` only picks the name the message gives. With
// kNone nothing is written and the run goes on.
Verdict report_legend(RunContext& c, const LegendOutcome& legend, LegendUse use) {
    Output& err = c.err;
    const char* name = use == LegendUse::kTitle ? "Title" : "YLegend";
    switch (legend.error) {
        case LegendOutcome::kNone: return Verdict::kGoOn;
        case LegendOutcome::kBadEscape:
            // The leading 2 is fixed. The other messages start with append_kind, which legend.cpp
            // sets to 1, 3, 4 or 5, so 2 marks a bad escape alone. For the word a\qb the message
            // quotes \q.
            print_output(err, "2: Korvel ERROR: %s: bad escape \"\\%c\"! Use \"\\\\\" for "
                         "\"\\\", \"\\[\" for \"[\" or \"\\]\" for \"]\".\n",
                         name, legend.escaped);
            break;
        case LegendOutcome::kTooLong:
            // append_kind tells where the text overflowed. A word of 99 plain characters just
            // fits, then the blank after it does not, and the line starts with 5; with a word of
            // 100 its last character is the one too many, and the line starts with 4.
            print_output(err, "%d: Korvel ERROR: %s to long ... !\n", legend.append_kind, name);
            break;
    }
    return Verdict::kStop;
}

Verdict report_backup_holds_older_history(RunContext& c, const Speaker& s,
                                          const store::Target& target) {
    print_output(c.err, "Korvel ERROR: %s won't replace %s, which holds older history than %s\n",
                 s.program.c_str(), store::file_name(target, store::TargetFile::kBackup).c_str(),
                 store::file_name(target, store::TargetFile::kLog).c_str());
    return Verdict::kStop;
}

// Sorts an update's outcomes into three verdicts. A written log goes on, even with rotation
// warnings. A time warp or a bad counter is kRefused: the log is as it was and later commands
// still run. Lack of memory or a log that could not be replaced stops the run.
Verdict report_update(RunContext& c, const Speaker& s, const log::NewSample& sample,
                      const log::UpdateOutcome& u) {
    Output& err = c.err;
    report_notes(err, u.averaging);
    const char* program = s.program.c_str();
    const char* base = s.base_name.c_str();
    switch (u.status) {
        case log::UpdateOutcome::kWritten:
            for (const store::RotationWarning& w : u.replaced.warnings) report_rotation(err, s, w);
            return Verdict::kGoOn;
        case log::UpdateOutcome::kTimeWarp:
            // The log's time is printed first and the sample's second: a log at 1000 and a sample
            // at 900 read as 1000 being greater than now (900).
            print_output(err, "Korvel ERROR: %s found that %s's log file time of %lld was greater "
                         "than now (%lld)\nERROR: Let's not do the time warp, again. Logfile "
                         "unchanged.\n",
                         program, base, signed_value(u.log_time), signed_value(sample.time));
            return Verdict::kRefused;
        case log::UpdateOutcome::kBadCounter:
            print_output(err, "Korvel ERROR: %s found that the counter \"%s\" for %s is not a decimal "
                         "integer\nERROR: Logfile unchanged.\n",
                         program, u.bad_counter.c_str(), base);
            return Verdict::kRefused;
        case log::UpdateOutcome::kOutOfMemory:
            write_output(err, "Korvel ERROR: Out of memory in update\n");
            return Verdict::kStop;
        case log::UpdateOutcome::kNotReplaced: {
            const store::ReplaceOutcome& r = u.replaced;
            // This has to be sorted out before the errno line below: log_not_in_place explains
            // itself through the rename's warnings and prints no separate reason.
            if (r.status == store::ReplaceOutcome::kNotInPlace) {
                log_not_in_place(err, s, r);
                return Verdict::kStop;
            }
            // The errno alone, a refused link's too: these two messages have
            // always named what the system said.
            system_error(err, s.program, r.failure.error);
            // Only a failed creation names the temporary file. Any other status that gets this far
            // is worded as a failure to write.
            if (r.status == store::ReplaceOutcome::kCannotCreate) {
                print_output(err, "Korvel ERROR: Can't open %s for write\n",
                             r.temporary.c_str());
            } else {
                write_output(err, "Korvel ERROR: Can't write new log file\n");
            }
            return Verdict::kStop;
        }
    }
    return Verdict::kStop;
}

// Writes the notes, then the summary lines, and only then looks at the status, so the numbers
// reach standard output even when the image fails. Whether they arrived is judged later, by
// report_summary_flush.
Verdict report_graph(RunContext& c, const Speaker& s, const graph::GraphRequest& request,
                     const graph::GraphComputation& g) {
    Output& err = c.err;
    report_notes(err, g.notes);
    for (const int64_t v : g.summary) print_output(c.out, "%lld\n", signed_value(v));
    switch (g.status) {
        case graph::GraphComputation::kComputed: return Verdict::kGoOn;
        case graph::GraphComputation::kTooLarge:
            // A too-large graph is reported like a file that could not be opened: a failure with
            // EFBIG is built here so that image_failure can write its usual two lines.
            return image_failure(err, s, request.file, true,
                                 base::SystemFailure{base::Step::kCreate, EFBIG, ""});
        case graph::GraphComputation::kNoColumnMemory:
            write_output(err, "Korvel ERROR: Out of memory in graph creation\n");
            return Verdict::kStop;
        case graph::GraphComputation::kNoLabelMemory:
            // The two texts differ only in "Error" against "ERROR". Anything that matches messages
            // byte for byte would notice if they were merged.
            write_output(err, g.type == graph::GraphType::kYear
                           ? "Korvel Error: Out of memory in graph labeling\n"
                           : "Korvel ERROR: Out of memory in graph labeling\n");
            return Verdict::kStop;
    }
    return Verdict::kStop;
}

// Both failures use image_failure's two lines; the flag picks "Can't open" for an image that could
// not be made and "Can't write" for one that could not be encoded.
Verdict report_render(RunContext& c, const Speaker& s, const std::string& file,
                      const graph::RenderOutcome& render) {
    switch (render.status) {
        case graph::RenderOutcome::kRendered: return Verdict::kGoOn;
        case graph::RenderOutcome::kCannotMake:
            return image_failure(c.err, s, file, true, render.failure);
        case graph::RenderOutcome::kCannotEncode:
            return image_failure(c.err, s, file, false, render.failure);
    }
    return Verdict::kStop;
}

Verdict report_image_file(RunContext& c, const Speaker& s, const std::string& file,
                          const std::optional<base::SystemFailure>& failure) {
    if (!failure) return Verdict::kGoOn;
    const base::Step step = failure->step;
    // Writing, syncing and closing happen to a file that is already open, so they read as "Can't
    // write". Any other step, kCreate for one, reads as "Can't open". The flag is negated in the
    // call because image_failure asks about opening.
    const bool writing =
        step == base::Step::kWrite || step == base::Step::kFsync || step == base::Step::kClose;
    return image_failure(c.err, s, file, !writing, *failure);
}

Verdict report_no_history_to_export(RunContext& c, const Speaker& s) {
    Output& err = c.err;
    print_output(err, "Korvel ERROR: %s has no history to export\n", s.base_name.c_str());
    return Verdict::kStop;
}

// A count of 0 writes nothing, so a caller need not test it first. There is no verdict because
// leaving rows out is only a warning; report_days_left_out works the same way.
void report_export_left_out(RunContext& c, const Speaker& s, int64_t rows_beyond_milliseconds) {
    Output& err = c.err;
    if (rows_beyond_milliseconds == 0) return;
    print_output(err, "Korvel WARNING: %lld rows of %s left out: their times do not fit in "
                 "milliseconds\n",
                 signed_value(rows_beyond_milliseconds), s.base_name.c_str());
}

void report_days_left_out(RunContext& c, const Speaker& s, int64_t days) {
    Output& err = c.err;
    if (days == 0) return;
    // The limit is printed from log::kMostDailyDays, so this text follows the constant when it
    // changes.
    print_output(err, "Korvel WARNING: %lld days of %s left out: the daily export holds the newest "
                 "%lld\n",
                 signed_value(days), s.base_name.c_str(), signed_value(log::kMostDailyDays));
}

// Each notice is a warning and nothing is returned, so trouble with billing cannot change the
// verdict of the update it came with. report_billing_error is the stricter counterpart, which
// stops the run.
void report_billing(RunContext& c, const Speaker& s, const std::vector<BillingNotice>& notices) {
    Output& err = c.err;
    const char* program = s.program.c_str();
    for (const BillingNotice& n : notices) {
        const char* file = n.file.c_str();
        switch (n.kind) {
            // The braces are needed: the two strings are initialised inside this case, and C++
            // does not allow a switch to jump past them to a later label.
            case BillingNotice::kZoneDiffers: {
                // Either zone may be any text another account put there.
                std::string store_zone, run_zone;
                base::append_name_text(store_zone, n.store_zone, base::NameEscapes::kControls);
                base::append_name_text(run_zone, n.run_zone, base::NameEscapes::kControls);
                print_output(err, "Korvel WARNING: %s counts months in the zone \"%s\", not in "
                             "this run's \"%s\"\n",
                             file, store_zone.c_str(), run_zone.c_str());
                break;
            }
            case BillingNotice::kDamaged:
                print_output(err, "Korvel WARNING: %s line %lld is damaged; billing not updated\n",
                             file, signed_value(n.line));
                break;
            case BillingNotice::kUnreadable:
                print_output(err, "Korvel WARNING: %s can't read %s: %s; billing not updated\n",
                             program, file, base::failure_text(n.failure));
                break;
            case BillingNotice::kNotWritten:
                store_not_written(err, s, n.file, n.failure);
                break;
        }
    }
}

// Every kind stops the run. The last two print the system's reason on a line of its own before
// naming the file, as image_failure does; the others say it all in one message.
Verdict report_billing_error(RunContext& c, const Speaker& s, const BillingError& e) {
    Output& err = c.err;
    const char* program = s.program.c_str();
    const char* file = e.file.c_str();
    switch (e.kind) {
        case BillingError::kNoStore:
            print_output(err, "Korvel ERROR: %s keeps no billing store; start one with B\n", file);
            break;
        case BillingError::kDamaged:
            print_output(err, "Korvel ERROR: %s is damaged (line %lld)\n", file,
                         signed_value(e.line));
            break;
        case BillingError::kUnreadable:
            print_output(err, "Korvel ERROR: %s can't read %s: %s\n", program, file,
                         base::failure_text(e.failure));
            break;
        case BillingError::kZoneNotStorable:
            print_output(err, "Korvel ERROR: %s can't start %s: TZ is no zone name or rule it can "
                         "keep\n",
                         program, file);
            break;
        case BillingError::kOutOfCalendar:
            print_output(err, "Korvel ERROR: %s can't start %s at %lld: billing months run from "
                         "1970 to 9999\n",
                         program, file, signed_value(e.time));
            break;
        case BillingError::kCannotCreate:
            failure_error(err, s.program, e.failure);
            print_output(err, "Korvel ERROR: Can't open %s for write\n", file);
            break;
        case BillingError::kCannotWrite:
            failure_error(err, s.program, e.failure);
            print_output(err, "Korvel ERROR: Can't write %s\n", file);
            break;
    }
    return Verdict::kStop;
}

// Lines accepted earlier may still sit in a buffer, so this flush is where a full disk or a reader
// that has gone comes to light. main ignores SIGPIPE, which is why the latter shows up here as an
// error at all.
Verdict report_summary_flush(RunContext& c, const Speaker& s) {
    Output& err = c.err;
    int error = 0;
    if (flush_output(c.out, error)) return Verdict::kGoOn;
    system_error(err, s.program, error);
    write_output(err, "Korvel ERROR: Can't write the summary lines\n");
    return Verdict::kStop;
}

// The line is passed to write_output as plain text, not to print_output as a format, so a "%" in a
// name is printed as it stands. report_check_stray does the same.
void report_check_target(RunContext& c, const TargetCheck& t, bool json) {
    write_output(c.out, json ? check_json_line(t) : check_text_line(t));
}

void report_check_stray(RunContext& c, const StrayCheck& s, bool json) {
    write_output(c.out, json ? stray_json_line(s) : stray_text_line(s));
}

// The flush is judged before the findings: if the lines were lost, even a worst of kOk ends as
// kStatusFailed, so success is not claimed for a report nobody received.
int report_check_finished(RunContext& c, const std::string& program, Health worst) {
    int error = 0;
    if (!flush_output(c.out, error)) {
        system_error(c.err, program, error);
        return kStatusFailed;
    }
    switch (worst) {
        case Health::kOk: return kStatusDone;
        case Health::kWarning:
        // A warning or a busy target gives the middle status, kStatusRefused. Damage and a target
        // left unchecked both give kStatusFailed, so a missing answer weighs as much as a bad one.
        case Health::kBusy: return kStatusRefused;
        case Health::kDamaged:
        case Health::kUnchecked: return kStatusFailed;
    }
    return kStatusFailed;
}

int report_unreadable_directory(RunContext& c, const std::string& program,
                                const std::string& directory, int error) {
    Output& err = c.err;
    print_output(err, "Korvel ERROR: %s can't read %s: %s\n", program.c_str(),
                 directory.c_str(), std::strerror(error));
    return kStatusFailed;
}

// The group's counterpart of what report_update says about a replaced log. It takes the error
// output itself and returns nothing.
void report_commit(Output& err, const Speaker& s, const store::ReplaceOutcome& commit) {
    if (commit.status == store::ReplaceOutcome::kReplaced) {
        for (const store::RotationWarning& w : commit.warnings) report_rotation(err, s, w);
        // The billing store is spoken of only when the log took its place, and after the log's own
        // warnings. On the other paths a store outcome is not reported.
        report_store_commit(err, s, commit.store);
        return;
    }
    if (commit.status == store::ReplaceOutcome::kNotInPlace) {
        log_not_in_place(err, s, commit);
        return;
    }
    system_error(err, s.program, commit.failure.error);
    write_output(err, "Korvel ERROR: Can't write new log file\n");
}

// Only kNotReplaced is worth a line; any other status is passed over in silence.
void report_store_commit(Output& err, const Speaker& s, const store::StoreOutcome& store) {
    if (store.status == store::StoreOutcome::kNotReplaced) {
        store_not_written(err, s, store.file, store.failure);
    }
}

void report_unread_line(RunContext& c, int line, const char* reason) {
    print_output(c.err, "Korvel ERROR: Can't read line %d: %s, sorry!\n", line, reason);
}

int report_nested_batch(RunContext& c) {
    write_output(c.err, "Korvel ERROR: Can't run a batch inside a batch, sorry!\n");
    return kStatusFailed;
}

// The upper bound is handed in, so the text holds no limit of its own. It is cast because uint64_t
// need not be the type that %llu expects.
int report_bad_shard(RunContext& c, const std::string& word, uint64_t most) {
    print_output(c.err,
                 "Korvel ERROR: Bad shard \"%s\": give I/N, whole numbers with 1 <= I <= N <= %llu, "
                 "sorry!\n",
                 word.c_str(), static_cast<unsigned long long>(most));
    return kStatusFailed;
}

int report_unreadable_input(RunContext& c, const std::string& program, const std::string& name,
                            const base::SystemFailure& failure) {
    print_output(c.err, "Korvel ERROR: %s can't read %s: %s\n", program.c_str(), name.c_str(),
                 base::failure_text(failure));
    return kStatusFailed;
}

void report_run_messages(std::FILE* messages, int line, std::string_view text, bool lost_to_memory) {
    // With a 32-bit int the longest prefix is "line ", 11 characters of number, ": " and the
    // terminator, 19 bytes in all, so it is never cut and n stays below the size of the buffer.
    char prefix[32];
    const int n = std::snprintf(prefix, sizeof prefix, "line %d: ", line);
    // snprintf returns a negative number on failure. Taken as 0 it gives an empty prefix; cast
    // directly to size_t it would be an enormous length.
    const std::string_view line_prefix(prefix, static_cast<std::size_t>(std::max(n, 0)));
    PieceWriter w{messages};
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        put(w, line_prefix);
        put(w, text.substr(at, end - at));
        put(w, "\n");
        // Without a final line end this sets `at` to one past text.size(), which is why the loop
        // tests with < and not with !=.
        at = end + 1;
    }
    // Comes last, after whatever messages were kept, to show that some are missing. The constant
    // brings its own line end, unlike the pieces put in the loop.
    if (lost_to_memory) {
        put(w, line_prefix);
        put(w, kOutOfMemory);
    }
    flush(w);
}

// Gives exactly one line for each call. `skipped` is looked at first, so the status of a line that
// was not run does not matter. A refused update is not kStatusDone and so reads as ERROR with its
// number.
void report_reply(std::FILE* replies, int status, bool skipped) {
    if (skipped) {
        std::fputs("SKIP\n", replies);
    } else if (status == kStatusDone) {
        std::fputs("OK\n", replies);
    } else {
        std::fprintf(replies, "ERROR %d\n", status);
    }
}

// Ends with the same words as report_summary_flush but returns an exit status, not a verdict, and
// the errno comes from the caller, who did the failed write.
int report_replies_failed(RunContext& c, const std::string& program, int error) {
    system_error(c.err, program, error);
    write_output(c.err, "Korvel ERROR: Can't write the summary lines\n");
    return kStatusFailed;
}

// For runs that reached their end: a kStop verdict means kStatusFailed instead. One refused update
// is enough to change the status, even if the commands after it succeeded.
int finished_status(bool refused_update) {
    return refused_update ? kStatusRefused : kStatusDone;
}

}  // namespace korvel
