// Each handler turns the words of its command into what a library takes
// (a NewSample, a GraphRequest, a setting) and passes the outcome to report.
// The manual's words become names for what they mean here and nowhere else.
#include "korvel/commands.h"

#include <optional>
#include <string_view>

#include "graph/graph_values.h"
#include "graph/render.h"
#include "korvel/batch.h"
#include "korvel/billing_command.h"
#include "korvel/check_run.h"
#include "korvel/export_command.h"
#include "korvel/group_commit.h"
#include "korvel/legend.h"
#include "korvel/numbers.h"
#include "korvel/report.h"
#include "korvel/test_data.h"
#include "log/cut_log.h"
#include "log/replay.h"
#include "log/span_percentile.h"
#include "log/update.h"
#include "store/output_file.h"

namespace korvel {

namespace {

using Words = std::span<const std::string>;

// A command that used every word it was given.
CommandStep done(Words words, Verdict verdict) { return {words.size(), verdict}; }

CommandStep set_option(Run& r, Words w) {
    if (w[0].size() < 2 || !apply_option(r.settings, w[0][1])) {
        return done(w, report_command_error(*r.context, {CommandError::kUnknownOption, w[0]}));
    }
    return done(w, Verdict::kGoOn);
}

// The plan's text becomes the new log, and the store's its store: durable
// before the next command, or staged with the committer's group.
store::ReplaceOutcome write_new_log(Run& r, std::string_view text, const StorePlan& store) {
    RunContext& c = *r.context;
    if (c.committer == nullptr) {
        if (store.text) return store::replace_log_and_store(*r.target, text, *store.text, c.umask);
        return store::replace_log(*r.target, text, c.umask);
    }
    const std::string* store_text = store.text ? &*store.text : nullptr;
    return stage_update(*c.committer, *r.target, text, store_text, c.umask);
}

// A batch's earlier update of this run failed at its group's commit, which
// has said so: the run ends there, as a separate run would have at it.
bool earlier_update_failed(const Run& r) {
    const Committer* committer = r.context->committer;
    return committer != nullptr && committer->current != nullptr &&
           committer->current->commit_failed;
}

// w: the command, in, out, abs_max.
log::NewSample new_sample(const Run& r, Words w, log::CounterKind kind) {
    log::NewSample sample;
    sample.time = r.sample_time;
    sample.in = w[1];
    sample.out = w[2];
    sample.ceiling = read_long(w[3]);
    sample.kind = kind;
    sample.zero_on_reject = r.settings.zero_on_reject;
    return sample;
}

// The sample is line 1 of the log already: sent again, it is recorded once.
bool already_recorded(const Run& r, Words w) {
    return log::is_replay(r.written_sample, new_sample(r, w, log::CounterKind::kCounter));
}

// w: the command, in, out, abs_max.
Verdict update(Run& r, Words w, log::CounterKind kind) {
    RunContext& c = *r.context;
    if (w[0].size() > 1 && w[0][1] == 'p') r.settings.style.percentage = true;
    const log::NewSample sample = new_sample(r, w, kind);
    // Nothing is written, so nothing is added, rotated or counted again.
    if (log::is_replay(r.written_sample, sample)) return Verdict::kGoOn;
    // Writing a history that memory could not hold whole would lose its older rows.
    if (!r.rows_lost_to_memory.empty()) return report_rows_lost_to_memory(c, r.rows_lost_to_memory);
    log::UpdatePlan plan = log::plan_update(r.log, sample);
    log::UpdateOutcome& outcome = plan.outcome;
    StorePlan store;
    if (outcome.status == log::UpdateOutcome::kWritten) {
        // The first update of a log cut short would rotate away the backup
        // that holds the history the log lost: refused until it is recovered.
        if (r.loaded_log && log::backup_holds_older_history(*r.target, r.log, *r.loaded_log)) {
            return report_backup_holds_older_history(c, r.speaker, *r.target);
        }
        // The store counts the rows of the log as it will be written.
        store = plan_store(r, plan.rows);
        outcome.replaced = write_new_log(r, plan.text.view(), store);
        if (earlier_update_failed(r)) return Verdict::kStop;
        const store::ReplaceOutcome::Status written = outcome.replaced.status;
        if (written == store::ReplaceOutcome::kReplaced ||
            written == store::ReplaceOutcome::kStaged) {
            log::apply_update(r.log, plan, sample);
            r.loaded_log.reset();
            // The export shows line 1 as the file holds it, not memory's "0" after an amount.
            r.written_sample = log::RawSample{sample.time, sample.in, sample.out};
            r.fresh_history = false;
            keep_store(r, store, outcome.replaced.store);
        } else {
            outcome.status = log::UpdateOutcome::kNotReplaced;
        }
    }
    const Verdict verdict = report_update(c, r.speaker, sample, outcome);
    report_billing(c, r.speaker, store.notices);
    return verdict;
}

CommandStep update_counter(Run& r, Words w) {
    return done(w, update(r, w, log::CounterKind::kCounter));
}
CommandStep update_amount(Run& r, Words w) {
    return done(w, update(r, w, log::CounterKind::kAmount));
}
CommandStep update_gauge(Run& r, Words w) {
    return done(w, update(r, w, log::CounterKind::kGauge));
}
CommandStep update_per_hour(Run& r, Words w) {
    return done(w, update(r, w, log::CounterKind::kPerHour));
}
CommandStep update_per_minute(Run& r, Words w) {
    return done(w, update(r, w, log::CounterKind::kPerMinute));
}

// The bounds are read again as counters by the update that follows.
CommandStep test_data(Run& r, Words w) {
    const int32_t in_bound = read_int(w[1]);
    const int32_t out_bound = read_int(w[2]);
    if (in_bound == 0 || out_bound == 0) {
        return done(w, report_command_error(*r.context, {CommandError::kTestDataBound, w[0]}));
    }
    // Its update would write nothing: the history in memory stays the file's.
    if (already_recorded(r, w)) return done(w, update(r, w, log::CounterKind::kCounter));
    fill_test_data(r.log, in_bound, out_bound, r.context->random);
    return done(w, update(r, w, log::CounterKind::kCounter));
}

// w: the command, then file maxvi maxvo maxx maxy xscale yscale growright
// step bits ytics yticsf.
graph::GraphRequest graph_request(Words w, bool peaks) {
    graph::GraphRequest g;
    g.file = w[1];
    g.format = graph::image_format_of(g.file);
    g.maxvi = read_long(w[2]);
    g.maxvo = read_long(w[3]);
    g.columns = read_int(w[4]);
    g.data_height = read_int(w[5]);
    g.xscale = read_real(w[6]);
    g.yscale = read_real(w[7]);
    g.newest_at_right = read_int(w[8]) != 0;
    g.seconds_per_column = read_int(w[9]);
    g.bits = read_int(w[10]);
    g.tick_intervals = read_int(w[11]);
    g.tick_factor = read_real(w[12]);
    g.peaks = peaks;
    return g;
}

// Values and summary lines first, then the picture, then the file: the
// caller gets the summary lines even when the image cannot be written.
Verdict draw_graph(Run& r, graph::GraphRequest request) {
    RunContext& c = *r.context;
    // The first graph of the run fixes the default legend for the later ones.
    graph::GraphStyle& style = r.settings.style;
    if (!style.legends) style.legends = graph::default_legends(request.bits);
    // The zone is asked for only where a stamp tells the time in it.
    if (style.stamp) request.zone = c.zone();

    const graph::GraphComputation computed =
        graph::compute_graph(request, r.log, style, r.sample_time);
    if (report_graph(c, r.speaker, request, computed) == Verdict::kStop) return Verdict::kStop;
    const graph::RenderOutcome rendered = graph::render_graph(request, computed.values, style);
    if (report_render(c, r.speaker, request.file, rendered) == Verdict::kStop) return Verdict::kStop;
    const Verdict written = report_image_file(
        c, r.speaker, request.file,
        store::write_output_file(*r.target, request.file, rendered.image, c.umask));
    if (written == Verdict::kStop) return Verdict::kStop;
    return report_summary_flush(c, r.speaker);
}

CommandStep graph_with_peaks(Run& r, Words w) {
    return done(w, draw_graph(r, graph_request(w, true)));
}
CommandStep graph_of_averages(Run& r, Words w) {
    return done(w, draw_graph(r, graph_request(w, false)));
}

CommandStep export_history(Run& r, Words w) { return done(w, run_export(r, w)); }

CommandStep start_billing_store(Run& r, Words w) { return done(w, start_billing(r)); }

CommandStep set_settled_after(Run& r, Words w) {
    r.settings.settled_after = read_long(w[1]);
    return done(w, Verdict::kGoOn);
}

CommandStep set_time(Run& r, Words w) {
    r.sample_time = read_long(w[1]);
    return done(w, Verdict::kGoOn);
}

CommandStep set_prefix_factor(Run& r, Words w) {
    r.settings.style.prefix_factor = read_int(w[1]);
    return done(w, Verdict::kGoOn);
}

CommandStep set_prefixes(Run& r, Words w) {
    r.settings.style.prefixes = w[1];
    return done(w, Verdict::kGoOn);
}

CommandStep set_week_letter(Run& r, Words w) {
    r.settings.style.week_letter = w[1].empty() ? '\0' : w[1][0];
    return done(w, Verdict::kGoOn);
}

// c takes the first four colours in this order, C all five.
CommandStep set_colours(Run& r, Words w) {
    graph::GraphStyle& s = r.settings.style;
    Colour* targets[] = {&s.in_area, &s.out_line, &s.in_peak, &s.out_peak, &s.percent_line};
    for (std::size_t k = 1; k < w.size(); ++k) scan_colour(*targets[k - 1], w[k]);
    return done(w, Verdict::kGoOn);
}

CommandStep set_legend(Run& r, Words w) {
    const LegendOutcome legend = read_legend(w, 1);
    const std::size_t used = 1 + legend.words_read;
    if (legend.error != LegendOutcome::kNone) {
        return {used, report_legend(*r.context, legend, LegendUse::kAxisLegend)};
    }
    r.settings.style.legends = graph::Legends{legend.text, legend.text};
    return {used, Verdict::kGoOn};
}

// The legend's grammar; an empty title takes the title line away again.
// A title of several words that no "]" closes took the commands after it
// for its words (a quoted title without its brackets): refused, where a
// last word alone stays a title.
CommandStep set_title(Run& r, Words w) {
    const LegendOutcome title = read_legend(w, 1);
    const std::size_t used = 1 + title.words_read;
    if (title.error != LegendOutcome::kNone) {
        return {used, report_legend(*r.context, title, LegendUse::kTitle)};
    }
    if (!title.closed && title.words_read > 1) {
        return {used, report_command_error(*r.context, {CommandError::kTitleNotClosed, w[0]})};
    }
    r.settings.style.title = title.text;
    return {used, Verdict::kGoOn};
}

CommandStep set_scale(Run& r, Words w) {
    const std::optional<int> factor = scale_factor(w[1]);
    if (!factor) {
        return done(w, report_command_error(*r.context, {CommandError::kBadScaleFactor, w[1]}));
    }
    r.settings.style.scale = *factor;
    return done(w, Verdict::kGoOn);
}

CommandStep set_key(Run& r, Words w) {
    r.settings.style.key = true;
    return done(w, Verdict::kGoOn);
}

// The word that takes the 95th percentile's line away again.
constexpr std::string_view kNoPercentile = "off";

CommandStep set_percentile(Run& r, Words w) {
    if (w[1] == kNoPercentile) {
        r.settings.style.percentile.reset();
        return done(w, Verdict::kGoOn);
    }
    const std::optional<log::PercentileMode> mode = log::percentile_mode(w[1]);
    if (!mode) {
        return done(w, report_command_error(*r.context, {CommandError::kUnknownPercentileMode, w[1]}));
    }
    r.settings.style.percentile = mode;
    return done(w, Verdict::kGoOn);
}

CommandStep set_totals(Run& r, Words w) {
    r.settings.style.totals = true;
    return done(w, Verdict::kGoOn);
}

CommandStep set_stamp(Run& r, Words w) {
    r.settings.style.stamp = true;
    return done(w, Verdict::kGoOn);
}

// Unlike c and C, every word must be a whole colour: a theme half taken
// would draw text the colour of its background.
CommandStep set_theme(Run& r, Words w) {
    graph::Theme theme;
    Colour* targets[] = {&theme.background, &theme.frame, &theme.grid, &theme.text};
    for (std::size_t k = 1; k < w.size(); ++k) {
        const std::optional<Colour> colour = exact_colour(w[k]);
        if (!colour) {
            return done(w, report_command_error(*r.context, {CommandError::kBadColourWord, w[k]}));
        }
        *targets[k - 1] = *colour;
    }
    r.settings.style.theme = theme;
    return done(w, Verdict::kGoOn);
}

// In the order --help lists them. The note under "m" is about all five
// update commands above it.
constexpr Command kCommands[] = {
    {'-', 1, "", set_option, nullptr},
    {'u', 4, "in out abs_max", update_counter,
     "update with ever-growing counters: increase per second"},
    {'a', 4, "in out abs_max", update_amount,
     "update with amounts since the previous sample, per second"},
    {'g', 4, "in out abs_max", update_gauge, "update with gauge values: the value is the rate"},
    {'h', 4, "in out abs_max", update_per_hour,
     "update with ever-growing counters: increase per hour"},
    {'m', 4, "in out abs_max", update_per_minute,
     "update with ever-growing counters: increase per minute\n"
     "(a rate below 0 or above abs_max is replaced by the\n"
     "last one, by 0 with -z; a \"p\" after the letter, as in\n"
     "\"up\", turns on percentage mode for later graphs)"},
    {'r', 4, "in_bound out_bound abs_max", test_data,
     "test data: random rates below the bounds, then as u"},
    {'p', 13, "file maxvi maxvo maxx maxy xscale yscale growright step bits ytics yticsf",
     graph_with_peaks,
     "draw a graph into a PNG file, peaks included, and\n"
     "print its 8 (11 in percentage mode) summary lines"},
    {'i', 13, "file maxvi maxvo maxx maxy xscale yscale growright step bits ytics yticsf",
     graph_of_averages, "the same, maxima from the column averages, no peaks"},
    {'e', 3, "format file", export_history,
     "write the history so far as csv, json, openmetrics or\n"
     "prom into a file (\"-\": standard output); daily or\n"
     "daily-json: its traffic per calendar day; billing or\n"
     "billing-json: the billing store's months"},
    {'s', 2, "seconds", set_settled_after,
     "later csv, json and openmetrics exports hold only the\n"
     "settled five-minute rows newer than seconds (Unix time)"},
    {'B', 1, "", start_billing_store,
     "start a billing store, basename.bill: from now on each\n"
     "update counts the exact 95th percentile of every month"},
    {'t', 2, "time", set_time, "the time of the run for the commands after it"},
    {'c', 5, "in out inpeak outpeak", set_colours, "colours as #rrggbb"},
    {'C', 6, "in out inpeak outpeak percent", set_colours,
     "the same and the colour of the percentage line"},
    {'k', 2, "factor", set_prefix_factor,
     "the data value of one unit prefix step (1000, or 1024)"},
    {'K', 2, "prefixes", set_prefixes, "unit prefixes, comma separated (as \",k,M,G,T\")"},
    {'W', 2, "letter", set_week_letter, "strftime conversion letter of the week labels (W)"},
    // The brackets are the words' own: quoted, so they cannot read as "optional".
    {'l', kReadsItsOwnWords, "\"[legend words]\"", set_legend, "the legend of the vertical axis"},
    {'T', kReadsItsOwnWords, "\"[title words]\"", set_title,
     "a title line above later graphs, read as the legend\n(\"T []\": none)"},
    {'Y', 1, "", set_key, "a key line below later graphs: each series' colour\nand name"},
    {'V', 1, "", set_totals, "the traffic over later graphs' spans, in their key"},
    {'D', 1, "", set_stamp,
     "when later graphs were drawn and their newest sample\nwas taken, in their key"},
    {'P', 2, "mode", set_percentile,
     "a dashed line at the 95th percentile of later graphs'\n"
     "rates (mode in, out, max or sum) over their spans, its\n"
     "value in their key (\"P off\": none)"},
    {'G', 5, "background frame grid text", set_theme,
     "the colours of later graphs' background, frame, grid\nlines and texts, as #rrggbb"},
    {'S', 2, "factor", set_scale,
     "later images scaled by a whole factor, 1 to 4, each\npixel repeated (for HiDPI screens)"},
};

int help_mode(RunContext& c, const std::vector<std::string>& words) {
    return report_help(c, words[0], false);
}
int version_mode(RunContext& c, const std::vector<std::string>& words) {
    return report_help(c, words[0], true);
}

constexpr Mode kModes[] = {
    {"--help", "", help_mode},
    {"--version", "", version_mode},
    {"--check", "[--json] [--stale seconds] directory [basename ...]", run_check},
    {"--batch", "[--shard i/n] [file]", run_batch},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(char letter) {
    for (const Command& c : kCommands) {
        if (c.letter == letter) return &c;
    }
    return nullptr;
}

std::span<const Mode> modes() { return kModes; }

const Mode* find_mode(const std::string& word) {
    for (const Mode& m : kModes) {
        if (word == m.word) return &m;
    }
    return nullptr;
}

}  // namespace korvel
