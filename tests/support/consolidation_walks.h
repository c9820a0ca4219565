// What the property test and the fuzz target hold an update's walk to: logs
// in an update's layout with rows of any numbers, their times laid out by the
// full walk itself, and the plan of an update set beside the full walk over
// the same log: the rows, the averaging's diagnostics and the new log's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "consolidate.h"
#include "log/history.h"
#include "log/load.h"
#include "log/log_writer.h"
#include "log/new_sample.h"
#include "log/update.h"

namespace korvel::testing {

// The text of a log an update wrote at `newest` after a sample at
// `previous` (<= newest): line 1 with the counter words, then rows at the
// times the full walk gives, each row's numbers but its time from
// `numbers(i)`.
inline std::string layout_log_text(int64_t newest, int64_t previous, std::string_view in,
                                   std::string_view out,
                                   const std::function<log::Row(std::size_t)>& numbers) {
    log::Log seed;
    seed.replace(std::vector<log::Row>{log::Row{previous, 0, 0, 0, 0}},
                 log::RawSample{previous, "0", "0"});
    log::AveragingNotes notes;
    std::vector<log::Row> rows = log::consolidate(seed, log::Row{newest, 0, 0, 0, 0}, notes);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int64_t time = rows[i].time;
        rows[i] = numbers(i);
        rows[i].time = time;
    }
    return log::format_log(newest, in, out, rows);
}

inline std::string row_text(const log::Row& r) {
    return std::to_string(r.time) + " " + std::to_string(r.in) + " " + std::to_string(r.out) +
           " " + std::to_string(r.in_peak) + " " + std::to_string(r.out_peak);
}

// Plans the update of `log` by `sample` as an update does, into `plan`, and
// walks the same log in full. Empty when the two give the same rows, the
// same diagnostics and the same text byte for byte (or the sample is
// refused); else the first difference, in words.
inline std::string update_differs_from_full_walk(log::Log& log, const log::NewSample& sample,
                                                 log::UpdatePlan& plan) {
    plan = log::plan_update(log, sample);
    if (plan.outcome.status != log::UpdateOutcome::kWritten) return "";
    log::AveragingNotes notes;
    const std::vector<log::Row> full = log::consolidate(log, plan.rows.front(), notes);
    if (plan.rows.size() != full.size()) {
        return std::to_string(plan.rows.size()) + " rows, the full walk " +
               std::to_string(full.size());
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (row_text(plan.rows[i]) != row_text(full[i])) {
            return "row " + std::to_string(i) + ": " + row_text(plan.rows[i]) +
                   ", the full walk " + row_text(full[i]);
        }
    }
    const log::AveragingNotes& given = plan.outcome.averaging;
    bool same_notes = given.size() == notes.size();
    for (std::size_t i = 0; same_notes && i < notes.size(); ++i) {
        same_notes = given[i].coverage == notes[i].coverage &&
                     given[i].covered_seconds == notes[i].covered_seconds &&
                     given[i].repeats == notes[i].repeats;
    }
    if (!same_notes) return "the averaging's diagnostics differ";
    if (plan.text.view() != log::format_log(sample.time, sample.in, sample.out, full)) {
        return "the text differs from the full walk's rows formatted";
    }
    return "";
}

}  // namespace korvel::testing
