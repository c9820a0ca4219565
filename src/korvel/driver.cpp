// Start-up runs in a fixed order (words, directory, lock, storage with the
// default settings, time, log), then each command word is looked up in the
// command table by its first character and consumes the words its row says,
// the legend its own. Every outcome goes to report, which says it and tells the loop
// whether to go on.
#include "korvel/driver.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <span>

#include "base/own_files.h"
#include "korvel/commands.h"
#include "korvel/lock.h"
#include "korvel/numbers.h"
#include "log/load.h"

namespace korvel {

CommandStep run_command(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const std::string& word = words[argi];
    const Command* command = find_command(word.empty() ? '\0' : word[0]);
    if (command == nullptr) return {1, report_command_error({CommandError::kUnknownCommand, word})};

    const std::span<const std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(argi),
                                            words.end());
    if (command->words == kReadsItsOwnWords) return command->run(r, rest);
    if (command->words > rest.size()) {
        return {command->words, report_command_error({CommandError::kTooFewWords, word})};
    }
    return command->run(r, rest.first(command->words));
}

int run(const std::vector<std::string>& words) {
    const std::string program = words.empty() ? std::string("korvel") : words[0];
    if (words.size() > 1) {
        if (const Mode* mode = find_mode(words[1])) return mode->run(words);
    }
    if (words.size() < 3) return report_usage(program);
    // Before anything is opened: ".log" or "sub/.log" would be no target's log.
    if (!base::is_base_name(words[2])) return report_not_a_base_name(words[2]);

    if (::chdir(words[1].c_str()) != 0) return report_chdir_failure(words[1]);
    const Speaker speaker{program, words[2]};
    const std::string lock_file = speaker.base_name + ".lock";
    const LockOutcome lock =
        lock_target(lock_file, lock_timeout(std::getenv("KORVEL_LOCK_TIMEOUT")));
    if (report_lock(speaker, lock_file, lock) == Verdict::kStop) return kStatusFailed;

    std::unique_ptr<Run> owner;
    try {
        owner = std::make_unique<Run>();
    } catch (const std::bad_alloc&) {
        return report_no_memory_for_history();
    }
    Run& r = *owner;
    r.speaker = speaker;

    std::size_t first_command = 3;
    if (words.size() > 3 && read_long(words[3]) > kSampleTimeThreshold) {
        r.sample_time = read_long(words[3]);
        first_command = 4;
    } else {
        r.sample_time = static_cast<int64_t>(std::time(nullptr));
    }

    const log::LoadOutcome loaded = log::load_log(r.log, speaker.base_name, r.sample_time);
    if (report_load(speaker, loaded) == Verdict::kStop) return kStatusFailed;
    r.written_sample = r.log.newest_sample();
    r.fresh_history = loaded.fresh;
    r.rows_lost_to_memory = loaded.rows_lost_to_memory;

    for (std::size_t argi = first_command; argi < words.size();) {
        const CommandStep step = run_command(r, words, argi);
        if (step.verdict == Verdict::kStop) return kStatusFailed;
        if (step.verdict == Verdict::kRefused) r.refused_update = true;
        argi += step.used;
    }
    return finished_status(r.refused_update);
}

}  // namespace korvel
