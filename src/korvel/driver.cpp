// Start-up runs in a fixed order (words, directory, lock, storage with the
// default settings, time, log), then each command word is looked up in the
// command table by its first character and consumes the words its row says,
// the legend its own. Every outcome goes to report, which says it and tells
// the loop whether to go on. The directory is opened, never entered: every
// name is walked from it.
#include "korvel/driver.h"

#include <memory>
#include <new>
#include <span>

#include "korvel/commands.h"
#include "korvel/numbers.h"
#include "korvel/report.h"
#include "log/load.h"
#include "store/own_files.h"

namespace korvel {

CommandStep run_command(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const std::string& word = words[argi];
    const Command* command = find_command(word.empty() ? '\0' : word[0]);
    if (command == nullptr) {
        return {1, report_command_error(*r.context, {CommandError::kUnknownCommand, word})};
    }

    const std::span<const std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(argi),
                                            words.end());
    if (command->words == kReadsItsOwnWords) return command->run(r, rest);
    if (command->words > rest.size()) {
        return {command->words,
                report_command_error(*r.context, {CommandError::kTooFewWords, word})};
    }
    return command->run(r, rest.first(command->words));
}

RunStart start_run(RunContext& c, const std::vector<std::string>& words) {
    RunStart start;
    const std::string program = words.empty() ? std::string("korvel") : words[0];
    if (words.size() > 1) {
        if (const Mode* mode = find_mode(words[1])) {
            start.ended = mode->run(c, words);
            return start;
        }
    }
    if (words.size() < 3) {
        start.ended = report_usage(c, program);
        return start;
    }
    // Before anything is opened: ".log" or "sub/.log" would be no target's log.
    if (!store::is_base_name(words[2])) {
        start.ended = report_not_a_base_name(c, words[2]);
        return start;
    }
    if (const int error = store::open_run_directory(words[1], start.target.dir)) {
        // Holding the directory takes a descriptor, which entering it never
        // did: a run short of them says so, not that the directory failed.
        start.ended = base::is_shortage(error)
                          ? report_unreadable_directory(c, program, words[1], error)
                          : report_chdir_failure(c, words[1]);
        return start;
    }
    start.target.base_name = words[2];
    start.speaker = Speaker{program, words[2]};
    return start;
}

bool lock_taken(RunContext& c, const RunStart& start, const store::LockOutcome& lock) {
    const std::string lock_file = store::file_name(start.target, store::TargetFile::kLock);
    return report_lock(c, start.speaker, lock_file, lock) != Verdict::kStop;
}

int carry_out(RunContext& c, const RunStart& start, const std::vector<std::string>& words) {
    std::unique_ptr<Run> owner;
    try {
        owner = std::make_unique<Run>();
    } catch (const std::bad_alloc&) {
        return report_no_memory_for_history(c);
    }
    Run& r = *owner;
    r.context = &c;
    r.target = &start.target;
    r.speaker = start.speaker;

    std::size_t first_command = 3;
    if (words.size() > 3 && read_long(words[3]) > kSampleTimeThreshold) {
        r.sample_time = read_long(words[3]);
        first_command = 4;
    } else {
        r.sample_time = c.clock();
    }

    const log::LoadOutcome loaded = log::load_log(r.log, start.target, r.sample_time);
    if (report_load(c, r.speaker, loaded) == Verdict::kStop) return kStatusFailed;
    r.written_sample = r.log.newest_sample();
    r.fresh_history = loaded.fresh;
    r.rows_lost_to_memory = loaded.rows_lost_to_memory;
    if (loaded.primary.load == log::FileLoad::kLoaded) r.loaded_log = loaded.primary;

    for (std::size_t argi = first_command; argi < words.size();) {
        const CommandStep step = run_command(r, words, argi);
        if (step.verdict == Verdict::kStop) return kStatusFailed;
        if (step.verdict == Verdict::kRefused) r.refused_update = true;
        argi += step.used;
    }
    return finished_status(r.refused_update);
}

int run(RunContext& c, const std::vector<std::string>& words) {
    const RunStart start = start_run(c, words);
    if (start.ended) return *start.ended;
    const store::LockOutcome lock = store::lock_target(start.target, c.lock_timeout);
    if (!lock_taken(c, start, lock)) return kStatusFailed;
    return carry_out(c, start, words);
}

}  // namespace korvel
