// The sample journal's reader on arbitrary text: the good lines it reports
// are exactly the lines the writer makes of what it read, and the bytes
// before the first line that is not good; its verdict agrees with where it
// stopped; what it kept reads again the same. The records read are then
// offered one by one to a small log: the journal's admission of each says
// what the update itself says of the log with those admitted before it
// applied, and a reader's apply of the rows alone leaves the history the
// whole plan does. Any difference aborts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "log/history.h"
#include "log/journal_record.h"
#include "log/journal_text.h"
#include "log/load.h"
#include "log/log_writer.h"
#include "log/pending_samples.h"
#include "log/replay.h"
#include "log/update.h"

namespace {

using korvel::fuzz::require;
namespace log = korvel::log;

// Records offered to the log: each update consolidates the whole history.
constexpr std::size_t kMostApplied = 16;

const std::string kLog = "1700000100 5000 7000\n1700000100 10 20 10 20\n1699999800 8 9 8 9\n";

void check_read(std::string_view text, const log::JournalRead& read) {
    require(read.good_bytes <= text.size(), "good lines past the end");
    require(read.records.size() <= log::kMaxPendingRecords, "records past the bound");
    std::string lines = read.base ? log::header_line(*read.base) : "";
    require(read.base.has_value() != lines.empty(), "a base read that is not written");
    for (const log::JournalRecord& r : read.records) lines += log::record_line(r);
    require(text.substr(0, read.good_bytes) == lines, "the good lines are not the writer's");
    require(read.base || read.records.empty(), "records without a first line");
    switch (read.status) {
        case log::JournalRead::kWhole:
            require(read.good_bytes == text.size(), "whole, with bytes left over");
            break;
        case log::JournalRead::kTornTail:
            require(read.good_bytes < text.size() && read.good_after == 0,
                    "a torn tail that is not");
            require(read.bad_offset == read.good_bytes, "a torn tail elsewhere than its start");
            break;
        case log::JournalRead::kDamaged:
            require(read.good_after > 0 && read.bad_offset == read.good_bytes,
                    "damage that is not");
            break;
        case log::JournalRead::kPastBound:
            require(text.size() > log::kMaxJournalBytes ||
                        read.records.size() == log::kMaxPendingRecords,
                    "past a bound it is within");
            break;
    }
    if (read.status == log::JournalRead::kPastBound) return;
    const log::JournalRead again = log::read_journal(text.substr(0, read.good_bytes));
    require(again.status == log::JournalRead::kWhole && again.records.size() == read.records.size(),
            "the good lines read again otherwise");
}

// A history as text: line 1 as memory holds it, then the valid rows.
std::string memory_of(const log::Log& log) {
    const log::RawSample& s = log.newest_sample();
    return log::format_log(s.time, s.in, s.out,
                           log.rows().first(static_cast<std::size_t>(log.valid_rows())));
}

std::string outcome_of(const log::UpdateOutcome& u) {
    return std::to_string(u.status) + " " + std::to_string(u.log_time) + " " + u.bad_counter;
}

void check_admission(const std::vector<log::JournalRecord>& records) {
    log::Log history;
    std::vector<log::LoadNotice> notices;
    require(log::parse_log(kLog, "fuzz.log", history, notices) == log::FileLoad::kLoaded,
            "the fixture does not load");
    const log::JournalBase base = *log::base_of_log(kLog, history);
    log::Log rows_only = history;
    std::vector<log::JournalRecord> admitted;
    for (std::size_t i = 0; i < records.size() && i < kMostApplied; ++i) {
        const log::JournalRecord& r = records[i];
        const log::Admission a = log::admit_sample(log::sample_bound(base, admitted), r.sample);
        const bool replay = log::is_replay(history.newest_sample(), r.sample);
        require((a.status == log::Admission::kReplay) == replay, "a replay told otherwise");
        const log::UpdateOutcome reader = log::apply_pending_record(rows_only, r);
        if (replay) continue;
        log::UpdatePlan plan = log::plan_record(history, r);
        require(outcome_of(reader) == outcome_of(plan.outcome),
                "the reader's apply says otherwise");
        if (a.status == log::Admission::kRefused) {
            require(outcome_of(plan.outcome) == outcome_of(a.refusal), "refused otherwise");
            continue;
        }
        require(a.status == log::Admission::kAppend, "a short journal full");
        require(plan.outcome.status == log::UpdateOutcome::kWritten, "admitted, then refused");
        log::apply_record(history, plan, r);
        require(memory_of(rows_only) == memory_of(history), "the reader's rows are not the plan's");
        admitted.push_back(r);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const log::JournalRead read = log::read_journal(text);
    check_read(text, read);
    check_admission(read.records);
    return 0;
}
