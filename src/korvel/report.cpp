// Messages go to standard error as they are formatted, unbuffered, in the
// order the outcome recorded them; summary lines go to standard output,
// whose flush decides whether the caller got them.
#include "korvel/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "korvel/check_report.h"
#include "korvel/help.h"

namespace korvel {

namespace {

// A reason after the program's name, as perror writes the system's.
void own_error(const std::string& program, const char* reason) {
    if (program.empty()) {
        std::fprintf(stderr, "%s\n", reason);
    } else {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), reason);
    }
}

void system_error(const std::string& program, int error) {
    own_error(program, std::strerror(error));
}

// A failure after the program's name: a rule's reason, else the errno's text.
void failure_error(const std::string& program, const base::SystemFailure& failure) {
    own_error(program, base::failure_text(failure));
}

long long signed_value(int64_t v) { return static_cast<long long>(v); }

void report_notes(const log::AveragingNotes& notes) {
    for (const log::AveragingNote& note : notes) {
        for (int64_t k = 0; k < note.repeats; ++k) {
            if (note.coverage == log::Coverage::kReadAhead) {
                std::fputs("ERROR: Korvel is trying to read ahead of the available data\n",
                           stderr);
            } else {
                std::fprintf(stderr,
                             "ERROR: StepTime does not match Avc %8llu. Please Report this.\n",
                             static_cast<unsigned long long>(note.covered_seconds));
            }
        }
    }
}

void report_notice(const Speaker& s, const log::LoadNotice& n) {
    const char* program = s.program.c_str();
    const char* base = s.base_name.c_str();
    switch (n.kind) {
        case log::LoadNotice::kBadSampleLine:
            std::fprintf(stderr, "Read Error: File %s lin 1\n", n.file.c_str());
            break;
        case log::LoadNotice::kNotARow:
            std::fprintf(stderr,
                         "Korvel ERROR: %s found %s's log file was corrupt\n"
                         "          line %lld is not a history row\n",
                         program, base, signed_value(n.value));
            break;
        case log::LoadNotice::kOutOfOrder:
            std::fprintf(stderr,
                         "Korvel ERROR: %s found %s's log file was corrupt\n"
                         "          or not in sorted order:\ntime: %lld.",
                         program, base, signed_value(n.value));
            break;
        case log::LoadNotice::kTooManyRows:
        case log::LoadNotice::kNoMemoryForRows:
            std::fprintf(stderr,
                         "Korvel WARNING: (pay attention to this)\n"
                         "WARNING: %s found %s's log file had too many entries, data discarded\n",
                         program, base);
            break;
        case log::LoadNotice::kPrimaryNotLoaded:
            std::fprintf(stderr, "Korvel WARNING: %s could not read the primary log file for %s\n",
                         program, base);
            break;
        case log::LoadNotice::kBackupNotLoaded:
            std::fprintf(stderr,
                         "Korvel WARNING: %s The backup log file for %s was invalid as well\n",
                         program, base);
            break;
        case log::LoadNotice::kUnreadable:
            std::fprintf(stderr, "Korvel ERROR: %s can't read %s: %s\n", program, n.file.c_str(),
                         base::failure_text(n.failure));
            break;
        case log::LoadNotice::kOutOfMemory:
            std::fprintf(stderr, "Korvel ERROR: Out of memory reading %s\n", n.file.c_str());
            break;
        case log::LoadNotice::kDamagedKept:
            std::fprintf(stderr,
                         "Korvel ERROR: %s won't start a fresh history over %s, which is "
                         "damaged\n",
                         program, n.file.c_str());
            break;
    }
}

void report_rotation(const Speaker& s, const log::RotationWarning& w) {
    if (w.kind == log::RotationWarning::kCannotRemove) {
        std::fprintf(stderr, "Korvel WARNING: %s Can't remove %s updating log file\n",
                     s.program.c_str(), w.from.c_str());
    } else {
        std::fprintf(stderr, "Korvel WARNING: %s Can't rename %s to %s updating log file\n",
                     s.program.c_str(), w.from.c_str(), w.to.c_str());
    }
}

// The image could not be put in place (`opening`) or written.
Verdict image_failure(const Speaker& s, const std::string& file, bool opening,
                      const base::SystemFailure& failure) {
    failure_error(s.program, failure);
    if (opening) {
        std::fprintf(stderr, "Korvel Error: Can't open %s for write\n", file.c_str());
    } else {
        std::fprintf(stderr, "Korvel Error: Can't write %s\n", file.c_str());
    }
    return Verdict::kStop;
}

}  // namespace

int report_usage(const std::string& program) {
    std::fputs(usage_text(program).c_str(), stderr);
    return kStatusFailed;
}

int report_help(const std::string& program, bool version_only) {
    const std::string text = version_only ? version_text() : help_text(program);
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kStatusDone;
    system_error(program, errno);
    return kStatusFailed;
}

int report_chdir_failure(const std::string& directory) {
    std::fprintf(stderr, "Korvel ERROR: Chdir to %s failed ...\n", directory.c_str());
    return kStatusFailed;
}

int report_not_a_base_name(const std::string& name) {
    std::fprintf(stderr, "Korvel ERROR: \"%s\" is not a base name\n", name.c_str());
    return kStatusFailed;
}

int report_no_memory_for_history() {
    std::fputs("Korvel ERROR: Out of memory in main\n", stderr);
    return kStatusFailed;
}

int report_no_dev_null(const std::string& program, int error) {
    std::fprintf(stderr, "Korvel ERROR: %s can't open /dev/null: %s\n", program.c_str(),
                 std::strerror(error));
    return kStatusFailed;
}

int report_out_of_memory() {
    std::fputs("Korvel ERROR: Out of memory\n", stderr);
    return kStatusFailed;
}

Verdict report_lock(const Speaker& s, const std::string& lock_file, const LockOutcome& lock) {
    switch (lock.status) {
        case LockOutcome::kLocked:
        case LockOutcome::kUnlocked: return Verdict::kGoOn;
        case LockOutcome::kCannotOpen:
            std::fprintf(stderr, "Korvel ERROR: %s can't lock %s: %s\n", s.program.c_str(),
                         lock_file.c_str(), base::failure_text(lock.failure));
            return Verdict::kStop;
        case LockOutcome::kTimedOut:
            std::fprintf(stderr, "Korvel ERROR: %s gave up waiting for %s\n", s.program.c_str(),
                         lock_file.c_str());
            return Verdict::kStop;
    }
    return Verdict::kStop;
}

Verdict report_load(const Speaker& s, const log::LoadOutcome& load) {
    for (const log::LoadNotice& n : load.notices) report_notice(s, n);
    return load.loaded ? Verdict::kGoOn : Verdict::kStop;
}

Verdict report_rows_lost_to_memory(const std::string& file) {
    std::fprintf(stderr, "Korvel ERROR: Out of memory reading %s\n", file.c_str());
    return Verdict::kStop;
}

Verdict report_command_error(const CommandError& e) {
    const char* word = e.word.c_str();
    switch (e.kind) {
        case CommandError::kUnknownCommand:
            std::fprintf(stderr, "Korvel ERROR: Can't cope with %s, sorry!\n", word);
            break;
        case CommandError::kUnknownOption:
            std::fprintf(stderr, "Korvel ERROR: Unknown option: %s, sorry!\n", word);
            break;
        case CommandError::kTooFewWords:
            std::fprintf(stderr, "Korvel ERROR: Too few words after %s, sorry!\n", word);
            break;
        case CommandError::kTestDataBound:
            std::fputs("Korvel ERROR: Test data needs a bound other than 0, sorry!\n", stderr);
            break;
        case CommandError::kUnknownExportFormat:
            std::fprintf(stderr, "Korvel ERROR: Unknown export format: %s, sorry!\n", word);
            break;
        case CommandError::kBadScaleFactor:
            std::fprintf(stderr, "Korvel ERROR: Scale factor %s is not 1 to 4, sorry!\n", word);
            break;
    }
    return Verdict::kStop;
}

Verdict report_legend(const LegendOutcome& legend, LegendUse use) {
    const char* name = use == LegendUse::kTitle ? "Title" : "YLegend";
    switch (legend.error) {
        case LegendOutcome::kNone: return Verdict::kGoOn;
        case LegendOutcome::kBadEscape:
            std::fprintf(stderr,
                         "2: Korvel ERROR: %s: bad escape \"\\%c\"! Use \"\\\\\" for "
                         "\"\\\", \"\\[\" for \"[\" or \"\\]\" for \"]\".\n",
                         name, legend.escaped);
            break;
        case LegendOutcome::kTooLong:
            std::fprintf(stderr, "%d: Korvel ERROR: %s to long ... !\n", legend.append_kind, name);
            break;
    }
    return Verdict::kStop;
}

Verdict report_update(const Speaker& s, const log::NewSample& sample,
                      const log::UpdateOutcome& u) {
    report_notes(u.averaging);
    const char* program = s.program.c_str();
    const char* base = s.base_name.c_str();
    switch (u.status) {
        case log::UpdateOutcome::kWritten:
            for (const log::RotationWarning& w : u.replaced.warnings) report_rotation(s, w);
            return Verdict::kGoOn;
        case log::UpdateOutcome::kTimeWarp:
            std::fprintf(stderr,
                         "Korvel ERROR: %s found that %s's log file time of %lld was greater "
                         "than now (%lld)\nERROR: Let's not do the time warp, again. Logfile "
                         "unchanged.\n",
                         program, base, signed_value(u.log_time), signed_value(sample.time));
            return Verdict::kRefused;
        case log::UpdateOutcome::kBadCounter:
            std::fprintf(stderr,
                         "Korvel ERROR: %s found that the counter \"%s\" for %s is not a decimal "
                         "integer\nERROR: Logfile unchanged.\n",
                         program, u.bad_counter.c_str(), base);
            return Verdict::kRefused;
        case log::UpdateOutcome::kOutOfMemory:
            std::fputs("Korvel ERROR: Out of memory in update\n", stderr);
            return Verdict::kStop;
        case log::UpdateOutcome::kNotReplaced: {
            const log::ReplaceOutcome& r = u.replaced;
            // The errno alone, a refused link's too: these two messages have
            // always named what the system said.
            system_error(s.program, r.failure.error);
            if (r.status == log::ReplaceOutcome::kCannotCreate) {
                std::fprintf(stderr, "Korvel ERROR: Can't open %s for write\n",
                             r.temporary.c_str());
            } else {
                std::fputs("Korvel ERROR: Can't write new log file\n", stderr);
            }
            return Verdict::kStop;
        }
    }
    return Verdict::kStop;
}

Verdict report_graph(const Speaker& s, const graph::GraphRequest& request,
                     const graph::GraphComputation& g) {
    report_notes(g.notes);
    for (const int64_t v : g.summary) std::fprintf(stdout, "%lld\n", signed_value(v));
    switch (g.status) {
        case graph::GraphComputation::kComputed: return Verdict::kGoOn;
        case graph::GraphComputation::kTooLarge:
            return image_failure(s, request.file, true,
                                 base::SystemFailure{base::Step::kCreate, EFBIG, ""});
        case graph::GraphComputation::kNoColumnMemory:
            std::fputs("Korvel ERROR: Out of memory in graph creation\n", stderr);
            return Verdict::kStop;
        case graph::GraphComputation::kNoLabelMemory:
            std::fputs(g.type == graph::GraphType::kYear
                           ? "Korvel Error: Out of memory in graph labeling\n"
                           : "Korvel ERROR: Out of memory in graph labeling\n",
                       stderr);
            return Verdict::kStop;
    }
    return Verdict::kStop;
}

Verdict report_render(const Speaker& s, const std::string& file,
                      const graph::RenderOutcome& render) {
    switch (render.status) {
        case graph::RenderOutcome::kRendered: return Verdict::kGoOn;
        case graph::RenderOutcome::kCannotMake: return image_failure(s, file, true, render.failure);
        case graph::RenderOutcome::kCannotEncode:
            return image_failure(s, file, false, render.failure);
    }
    return Verdict::kStop;
}

Verdict report_image_file(const Speaker& s, const std::string& file,
                          const std::optional<base::SystemFailure>& failure) {
    if (!failure) return Verdict::kGoOn;
    const base::Step step = failure->step;
    const bool writing =
        step == base::Step::kWrite || step == base::Step::kFsync || step == base::Step::kClose;
    return image_failure(s, file, !writing, *failure);
}

Verdict report_no_history_to_export(const Speaker& s) {
    std::fprintf(stderr, "Korvel ERROR: %s has no history to export\n", s.base_name.c_str());
    return Verdict::kStop;
}

void report_export_left_out(const Speaker& s, int64_t rows_beyond_milliseconds) {
    if (rows_beyond_milliseconds == 0) return;
    std::fprintf(stderr,
                 "Korvel WARNING: %lld rows of %s left out: their times do not fit in "
                 "milliseconds\n",
                 signed_value(rows_beyond_milliseconds), s.base_name.c_str());
}

Verdict report_summary_flush(const Speaker& s) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return Verdict::kGoOn;
    system_error(s.program, errno);
    std::fputs("Korvel ERROR: Can't write the summary lines\n", stderr);
    return Verdict::kStop;
}

void report_check_target(const TargetCheck& c, bool json) {
    const std::string line = json ? check_json_line(c) : check_text_line(c);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void report_check_stray(const StrayCheck& s, bool json) {
    const std::string line = json ? stray_json_line(s) : stray_text_line(s);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

int report_check_finished(const std::string& program, Health worst) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        system_error(program, errno);
        return kStatusFailed;
    }
    switch (worst) {
        case Health::kOk: return kStatusDone;
        case Health::kWarning:
        case Health::kBusy: return kStatusRefused;
        case Health::kDamaged:
        case Health::kUnchecked: return kStatusFailed;
    }
    return kStatusFailed;
}

int report_unreadable_directory(const std::string& program, const std::string& directory,
                                int error) {
    std::fprintf(stderr, "Korvel ERROR: %s can't read %s: %s\n", program.c_str(),
                 directory.c_str(), std::strerror(error));
    return kStatusFailed;
}

int finished_status(bool refused_update) {
    return refused_update ? kStatusRefused : kStatusDone;
}

}  // namespace korvel
