// Start-up runs in a fixed order (words, directory, lock, colours, storage,
// time, log), then each command word is dispatched by its first character
// and consumes a fixed number of words, the legend excepted. Every outcome
// goes to report, which says it and tells the loop whether to go on.
#include "korvel/driver.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>

#include "graph/graph_values.h"
#include "graph/image_file.h"
#include "graph/render.h"
#include "korvel/legend.h"
#include "korvel/lock.h"
#include "korvel/numbers.h"
#include "korvel/test_data.h"
#include "log/load.h"
#include "log/update.h"

namespace korvel {

namespace {

// Words a command consumes, itself included; 0 for a word naming no command.
// The legend command's count depends on its words and is found separately.
std::size_t words_needed(char c) {
    switch (c) {
        case '-': return 1;
        case 'u': case 'a': case 'g': case 'h': case 'm': case 'r': return 4;
        case 'i': case 'p': return 13;
        case 't': case 'k': case 'K': case 'W': return 2;
        case 'c': return 5;
        case 'C': return 6;
        default: return 0;
    }
}

log::CounterKind kind_of(char c) {
    switch (c) {
        case 'a': return log::CounterKind::kAmount;
        case 'g': return log::CounterKind::kGauge;
        case 'h': return log::CounterKind::kPerHour;
        case 'm': return log::CounterKind::kPerMinute;
        default: return log::CounterKind::kCounter;  // u and r
    }
}

Verdict run_update(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const std::string& cmd = words[argi];
    if (cmd[0] == 'r') {
        const int32_t in_bound = read_int(words[argi + 1]);
        const int32_t out_bound = read_int(words[argi + 2]);
        if (in_bound == 0 || out_bound == 0) {
            return report_command_error({CommandError::kTestDataBound, cmd});
        }
        fill_test_data(r.log, in_bound, out_bound);
    }
    if (cmd.size() > 1 && cmd[1] == 'p') {
        r.settings.options = static_cast<int16_t>(r.settings.options | kOptPercent);
    }
    log::NewSample sample;
    sample.time = r.sample_time;
    sample.in = words[argi + 1];
    sample.out = words[argi + 2];
    sample.ceiling = read_long(words[argi + 3]);
    sample.kind = kind_of(cmd[0]);
    sample.zero_on_reject = (r.settings.options & kOptZeroOnReject) != 0;
    return report_update(r.speaker, sample, log::update(r.log, r.speaker.base_name, sample));
}

graph::GraphRequest graph_request(const std::vector<std::string>& words, std::size_t argi) {
    graph::GraphRequest g;
    g.file = words[argi + 1];
    g.maxvi = read_long(words[argi + 2]);
    g.maxvo = read_long(words[argi + 3]);
    g.maxx = read_int(words[argi + 4]);
    g.maxy = read_int(words[argi + 5]);
    g.xscale = read_real(words[argi + 6]);
    g.yscale = read_real(words[argi + 7]);
    g.growright = read_int(words[argi + 8]);
    g.step = read_int(words[argi + 9]);
    g.bits = read_int(words[argi + 10]);
    g.ytics = read_int(words[argi + 11]);
    g.yticsf = read_real(words[argi + 12]);
    g.peaks = words[argi][0] == 'p';
    return g;
}

// Values and summary lines first, then the picture, then the file: the
// caller gets the summary lines even when the image cannot be written.
Verdict run_graph(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const graph::GraphRequest request = graph_request(words, argi);
    // The first graph of the run fixes the default legend for the later ones.
    if (!r.settings.legends) r.settings.legends = graph::default_legends(request.bits);
    const graph::GraphStyle style = graph_style(r.settings);

    const graph::GraphComputation computed =
        graph::compute_graph(request, r.log, style, r.sample_time);
    if (report_graph(r.speaker, request, computed) == Verdict::kStop) return Verdict::kStop;
    const graph::RenderOutcome rendered = graph::render_graph(request, computed.values, style);
    if (report_render(r.speaker, request.file, rendered) == Verdict::kStop) return Verdict::kStop;
    const Verdict written = report_image_file(r.speaker, request.file,
                                              graph::write_image_file(request.file, rendered.png,
                                                                      r.speaker.base_name));
    if (written == Verdict::kStop) return Verdict::kStop;
    return report_summary_flush(r.speaker);
}

CommandStep run_setting(Run& r, const std::vector<std::string>& words, std::size_t argi,
                        std::size_t used) {
    const std::string& cmd = words[argi];
    Settings& s = r.settings;
    switch (cmd[0]) {
        case '-':
            if (cmd.size() < 2 || !apply_option(s, cmd[1])) {
                return {used, report_command_error({CommandError::kUnknownOption, cmd})};
            }
            break;
        case 't': r.sample_time = read_long(words[argi + 1]); break;
        case 'k': s.kilo = read_int(words[argi + 1]); break;
        case 'K': s.prefixes = words[argi + 1]; break;
        case 'W': s.week_letter = words[argi + 1].empty() ? '\0' : words[argi + 1][0]; break;
        case 'c':
        case 'C': {
            Colour* targets[] = {&s.col_in, &s.col_out, &s.col_inm, &s.col_outm, &s.col_outp};
            for (std::size_t k = 0; k + 1 < used; ++k) {
                scan_colour(*targets[k], words[argi + 1 + k]);
            }
            break;
        }
    }
    return {used, Verdict::kGoOn};
}

}  // namespace

CommandStep run_command(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const std::string& cmd = words[argi];
    const char c = cmd.empty() ? '\0' : cmd[0];

    if (c == 'l') {
        const LegendOutcome legend = read_legend(words, argi + 1);
        if (legend.error == LegendOutcome::kNone) {
            r.settings.legends = graph::Legends{legend.text, legend.text};
        }
        return {1 + legend.words_read, report_legend(legend)};
    }

    const std::size_t used = words_needed(c);
    if (used == 0) return {1, report_command_error({CommandError::kUnknownCommand, cmd})};
    if (argi + used > words.size()) {
        return {used, report_command_error({CommandError::kTooFewWords, cmd})};
    }
    switch (c) {
        case 'u': case 'a': case 'g': case 'h': case 'm': case 'r':
            return {used, run_update(r, words, argi)};
        case 'i': case 'p':
            return {used, run_graph(r, words, argi)};
        default:
            return run_setting(r, words, argi, used);
    }
}

int run(const std::vector<std::string>& words) {
    const std::string program = words.empty() ? std::string("korvel") : words[0];
    if (words.size() > 1 && (words[1] == "--help" || words[1] == "--version")) {
        return report_help(program, words[1] == "--version");
    }
    if (words.size() < 3) return report_usage(program);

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
    install_default_colours(r.settings);

    std::size_t first_command = 3;
    if (words.size() > 3 && read_long(words[3]) > kSampleTimeThreshold) {
        r.sample_time = read_long(words[3]);
        first_command = 4;
    } else {
        r.sample_time = static_cast<int64_t>(std::time(nullptr));
    }

    const log::LoadOutcome loaded = log::load_log(r.log, speaker.base_name, r.sample_time);
    if (report_load(speaker, loaded) == Verdict::kStop) return kStatusFailed;

    for (std::size_t argi = first_command; argi < words.size();) {
        const CommandStep step = run_command(r, words, argi);
        if (step.verdict == Verdict::kStop) return kStatusFailed;
        if (step.verdict == Verdict::kRefused) r.refused_update = true;
        argi += step.used;
    }
    return finished_status(r.refused_update);
}

}  // namespace korvel
