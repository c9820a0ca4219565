// Pending samples: which records a reader applies to the log it loaded, the
// update's refusals given against the journal instead of the history, and
// the heart of it: random streams of samples fed to a plain log, one
// process a run, and to a journal, then applied in memory and folded, agree
// on every outcome, on what every run holds in memory and, at every fold,
// on the log's bytes.
#include "log/pending_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "consolidation_walks.h"
#include "log/journal_text.h"
#include "log/load.h"
#include "log/log_writer.h"
#include "log/replay.h"

namespace korvel::log {
namespace {

Log parsed(std::string_view text) {
    Log log;
    std::vector<LoadNotice> notices;
    EXPECT_EQ(parse_log(text, "target.log", log, notices), FileLoad::kLoaded);
    return log;
}

// A history in memory as text: line 1 as memory holds it, then the rows.
std::string memory_of(const Log& log) {
    const RawSample& s = log.newest_sample();
    return format_log(s.time, s.in, s.out,
                      log.rows().first(static_cast<std::size_t>(log.valid_rows())));
}

JournalBase base_of(const std::string& text) { return *base_of_log(text, parsed(text)); }

NewSample sample_of(int64_t time, std::string in, std::string out,
                    CounterKind kind = CounterKind::kCounter) {
    return NewSample{time, std::move(in), std::move(out), 1000000000, kind, false};
}

// A small log no update wrote (so each update takes the full walk), and a
// full one in an update's layout (the incremental walk).
const std::string kSmallLog = "1700000100 5000 7000\n1700000100 10 20 10 20\n1699999800 8 9 8 9\n";
std::string full_log() {
    return testing::layout_log_text(1700000100, 1699999900, "5000", "7000", [](std::size_t i) {
        const int64_t v = static_cast<int64_t>(i * 7919 % 100000);
        return Row{0, v, v / 3, v + 5, v / 3 + 9};
    });
}

// What `records` fold `text` into: each applied in memory, the last one's
// plan the log a fold writes.
std::string folded(const std::string& text, const std::vector<JournalRecord>& records) {
    Log log = parsed(text);
    std::string written = text;
    for (const JournalRecord& r : records) {
        if (is_replay(log.newest_sample(), r.sample)) continue;
        UpdatePlan plan = plan_record(log, r);
        EXPECT_EQ(plan.outcome.status, UpdateOutcome::kWritten);
        written = std::string(plan.text.view());
        apply_record(log, plan, r);
    }
    return written;
}

TEST(PendingSamples, WhichRecordsARunApplies) {
    const std::string log = full_log();
    const JournalBase named = base_of(log);
    // Equal times are legal: (100, 7) then (100, 5) over a line 1 of
    // (100, 5). The fold's line 1 is the base's again; only the text tells.
    const std::vector<JournalRecord> equal_times{{sample_of(1700000100, "5000", "7001"), false},
                                                 {sample_of(1700000100, "5000", "7000"), false}};
    const std::string equal_fold = folded(log, equal_times);
    ASSERT_NE(equal_fold, log);
    const std::vector<JournalRecord> later{{sample_of(1700000400, "6000", "8000"), false},
                                           {sample_of(1700000700, "7000", "9000"), false}};
    const std::string later_fold = folded(log, later);
    const std::string after_fold =
        folded(later_fold, {{sample_of(1700001000, "8000", "9900"), false}});
    std::string same_size = log;
    same_size[same_size.size() - 2] = same_size[same_size.size() - 2] == '0' ? '1' : '0';
    struct Case {
        const char* why;
        std::string loaded;
        std::vector<JournalRecord> records;
        PendingState state;
    };
    const Case cases[] = {
        {"the log it names: apply", log, later, PendingState::kPending},
        {"the log its fold wrote: in it already", later_fold, later, PendingState::kFolded},
        {"equal times, the log it names", log, equal_times, PendingState::kPending},
        {"equal times, its fold, whose line 1 is the named log's", equal_fold, equal_times,
         PendingState::kFolded},
        {"a log of a later fold: the records are older than its line 1", after_fold, later,
         PendingState::kAnotherLog},
        {"a log put in its place, of the same size", same_size, later, PendingState::kAnotherLog},
        {"another target's log", kSmallLog, later, PendingState::kAnotherLog},
        {"no records: nothing pending, whatever it names", kSmallLog, {}, PendingState::kFolded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(pending_state(named, base_of(c.loaded), c.records), c.state);
    }
}

TEST(PendingSamples, ALogWithoutAnUpdatesLineOneTakesNoJournal) {
    const std::string fresh = "1700000100 x 0\n1700000100 0 0 0 0\n";
    EXPECT_FALSE(base_of_log(fresh, parsed(fresh)));
    const JournalBase base = base_of(kSmallLog);
    EXPECT_EQ(base.log_bytes, kSmallLog.size());
    EXPECT_EQ(base.log_crc, journal_crc(kSmallLog));
    EXPECT_EQ(base.earliest, 1700000100);
    EXPECT_EQ(base.line_one.in, "5000");
}

TEST(PendingSamples, OnlyAKeptSealThatIsTheFilesHolds) {
    JournalBase named = base_of(kSmallLog);
    const std::size_t bytes = kSmallLog.size();
    const LogSeal now{918273, 1700000000123456789, 1700000000223456789};
    EXPECT_FALSE(seal_holds(named, now, bytes));        // none kept
    EXPECT_FALSE(seal_holds(named, LogSeal{}, bytes));  // none kept, none now
    named.seal = now;
    EXPECT_TRUE(seal_holds(named, now, bytes));
    EXPECT_FALSE(seal_holds(named, now, bytes + 1));
    for (const LogSeal& other : {LogSeal{918274, now.modified_ns, now.changed_ns},
                                 LogSeal{now.inode, now.modified_ns + 1, now.changed_ns},
                                 LogSeal{now.inode, now.modified_ns, now.changed_ns + 1}}) {
        EXPECT_FALSE(seal_holds(named, other, bytes));
    }
}

TEST(PendingSamples, RefusalsAsAnUpdateGivesThem) {
    const JournalBase base = base_of(kSmallLog);  // line 1: 1700000100 5000 7000
    const std::vector<JournalRecord> none;
    const std::vector<JournalRecord> one{
        {sample_of(1700000400, "6000", "8000", CounterKind::kAmount), true}};
    struct Case {
        const char* why;
        std::vector<JournalRecord> records;
        NewSample sample;
        Admission::Status status;
        UpdateOutcome::Status refusal = UpdateOutcome::kWritten;
        int64_t log_time = 0;
        std::string bad_counter = {};
    };
    const Case cases[] = {
        {"line 1 again", none, sample_of(1700000100, "5000", "7000"), Admission::kReplay},
        {"line 1 again as another kind: still the same sample", none,
         sample_of(1700000100, "5000", "7000", CounterKind::kGauge), Admission::kReplay},
        {"the last record again, the amount's words as given", one,
         sample_of(1700000400, "6000", "8000"), Admission::kReplay},
        {"line 1 again after a record: older than the record", one,
         sample_of(1700000100, "5000", "7000"), Admission::kRefused, UpdateOutcome::kTimeWarp,
         1700000400},
        {"a second before line 1", none, sample_of(1700000099, "1", "2"), Admission::kRefused,
         UpdateOutcome::kTimeWarp, 1700000100},
        {"line 1's time, other words", none, sample_of(1700000100, "5001", "7000"),
         Admission::kAppend},
        {"a time warp is told before a bad counter", none, sample_of(1700000000, "1x", "2"),
         Admission::kRefused, UpdateOutcome::kTimeWarp, 1700000100},
        {"a bad in", none, sample_of(1700000400, "1x", "2y"), Admission::kRefused,
         UpdateOutcome::kBadCounter, 0, "1x"},
        {"a bad out", none, sample_of(1700000400, "1", "2y"), Admission::kRefused,
         UpdateOutcome::kBadCounter, 0, "2y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Admission a = admit_sample(sample_bound(base, c.records), c.sample);
        EXPECT_EQ(a.status, c.status);
        if (c.status != Admission::kRefused) continue;
        EXPECT_EQ(a.refusal.status, c.refusal);
        EXPECT_EQ(a.refusal.log_time, c.log_time);
        EXPECT_EQ(a.refusal.bad_counter, c.bad_counter);
        // The update itself says the same of the log with the records applied.
        Log log = parsed(kSmallLog);
        ASSERT_EQ(apply_pending(log, c.records).applied, c.records.size());
        const UpdatePlan plan = plan_update(log, c.sample);
        EXPECT_EQ(plan.outcome.status, c.refusal);
        EXPECT_EQ(plan.outcome.log_time, c.log_time);
        EXPECT_EQ(plan.outcome.bad_counter, c.bad_counter);
    }
}

TEST(PendingSamples, AFullJournalTakesNoNewSample) {
    SampleBound bound = sample_bound(base_of(kSmallLog), {});
    bound.pending = kMaxPendingRecords - 1;
    EXPECT_EQ(admit_sample(bound, sample_of(1700000400, "1", "2")).status, Admission::kAppend);
    bound.pending = kMaxPendingRecords;
    EXPECT_EQ(admit_sample(bound, sample_of(1700000400, "1", "2")).status, Admission::kJournalFull);
    // What is recorded already, or refused anyway, is said as before.
    EXPECT_EQ(admit_sample(bound, sample_of(1700000100, "5000", "7000")).status,
              Admission::kReplay);
    EXPECT_EQ(admit_sample(bound, sample_of(1700000000, "1", "2")).status, Admission::kRefused);
    EXPECT_FALSE(fold_due(kFoldThreshold - 1));
    EXPECT_TRUE(fold_due(kFoldThreshold));
}

TEST(PendingSamples, RecordsOlderThanTheirLogApplyUpToTheFirst) {
    // A journal naming this very log whose second record is older than the
    // first: no update accepts it, so it and the rest are not applied.
    const std::vector<JournalRecord> records{{sample_of(1700000400, "6000", "8000"), false},
                                             {sample_of(1700000300, "6500", "8500"), false},
                                             {sample_of(1700000700, "7000", "9000"), false}};
    Log log = parsed(kSmallLog);
    const PendingApply applied = apply_pending(log, records);
    EXPECT_EQ(applied.applied, 1u);
    EXPECT_EQ(applied.outcome.status, UpdateOutcome::kTimeWarp);
    EXPECT_EQ(applied.outcome.log_time, 1700000400);
    EXPECT_EQ(memory_of(log), memory_of(parsed(folded(kSmallLog, {records[0]}))));
}

// --- Random streams -----------------------------------------------------

struct Step {
    NewSample sample;
    bool new_run = false;  // the first update of a run of its own
};

std::string counter_word(std::mt19937_64& rng, uint64_t& counter) {
    const int roll = static_cast<int>(rng() % 100);
    static const char* const kBadWords[] = {"12a", "", "-", "1e5", " 5", "1.5"};
    if (roll < 3) return kBadWords[rng() % std::size(kBadWords)];
    if (roll < 6) return "1" + std::string(29, static_cast<char>('0' + rng() % 10));  // 30 digits
    if (roll < 10) counter = rng() % 1000;                                            // a reset
    counter += rng() % 20000000;
    return std::to_string(counter);
}

// Gaps of every length (equal times, seconds, minutes past the hour, days),
// time warps, replays of the sample just sent, resets and bad words, every
// kind, ceilings that reject, -z, and runs of one to several updates.
std::vector<Step> random_stream(std::mt19937_64& rng, int64_t start, std::size_t length) {
    std::vector<Step> steps;
    int64_t time = start;
    uint64_t in = 5000;
    uint64_t out = 7000;
    for (std::size_t i = 0; i < length; ++i) {
        Step step;
        step.new_run = rng() % 2 == 0;
        const int roll = static_cast<int>(rng() % 100);
        if (roll < 6 && !steps.empty()) {  // sent again
            step.sample = steps.back().sample;
            steps.push_back(step);
            continue;
        }
        NewSample& s = step.sample;
        int64_t at = time;
        if (roll < 55) {
            at += 300;
        } else if (roll < 65) {
            // equal times
        } else if (roll < 73) {
            at += 1 + static_cast<int64_t>(rng() % 299);
        } else if (roll < 81) {
            at += 301 + static_cast<int64_t>(rng() % 3300);
        } else if (roll < 88) {
            at += 3601 + static_cast<int64_t>(rng() % (20 * 86400));
        } else {
            at -= 1 + static_cast<int64_t>(rng() % 1000);  // a time warp
        }
        if (at > time) time = at;
        s.time = at;
        s.kind = static_cast<CounterKind>(rng() % 10 < 6 ? 0 : rng() % 5);
        s.in = counter_word(rng, in);
        s.out = counter_word(rng, out);
        const int ceiling = static_cast<int>(rng() % 10);
        s.ceiling = ceiling < 8 ? 1000000000 : ceiling == 8 ? 1000 : -1;
        s.zero_on_reject = rng() % 5 == 0;
        steps.push_back(step);
    }
    return steps;
}

// What one update gave, in words, for comparing the two sides.
std::string outcome_text(const UpdateOutcome& u) {
    switch (u.status) {
        case UpdateOutcome::kWritten:
            return "written";
        case UpdateOutcome::kTimeWarp:
            return "time-warp " + std::to_string(u.log_time);
        case UpdateOutcome::kBadCounter:
            return "bad-counter " + u.bad_counter;
        default:
            return "status " + std::to_string(u.status);
    }
}

std::string admission_text(const Admission& a) {
    switch (a.status) {
        case Admission::kAppend:
            return "written";
        case Admission::kReplay:
            return "replay";
        case Admission::kRefused:
            return outcome_text(a.refusal);
        case Admission::kJournalFull:
            return "full";
    }
    return "";
}

// Today's target: each run loads the log its last run wrote, updates in
// memory as the run goes, and the last text written is the next run's log.
struct PlainTarget {
    std::string text;
    Log memory;
    RawSample written;  // line 1 as the file holds it

    void start_run() {
        memory = parsed(text);
        written = memory.newest_sample();
    }
    std::string update(const NewSample& sample) {
        if (is_replay(written, sample)) return "replay";
        UpdatePlan plan = plan_update(memory, sample);
        if (plan.outcome.status != UpdateOutcome::kWritten) return outcome_text(plan.outcome);
        text = std::string(plan.text.view());
        apply_update(memory, plan, sample);
        written = RawSample{sample.time, sample.in, sample.out};
        return "written";
    }
};

// The journalled target: the log stays as the last fold wrote it, the
// samples go to the journal's text, and a run's memory is the log with the
// pending records applied.
struct JournalTarget {
    std::string log;
    std::string journal;
    Log memory;
    bool previous_zero = false;  // memory holds "0" counters: an amount or gauge of this run

    explicit JournalTarget(std::string text) : log(std::move(text)) {
        journal = header_line(base_of(log));
    }
    std::vector<JournalRecord> pending() const {
        const JournalRead read = read_journal(journal);
        EXPECT_EQ(read.status, JournalRead::kWhole);
        EXPECT_EQ(pending_state(*read.base, base_of(log), read.records),
                  read.records.empty() ? PendingState::kFolded : PendingState::kPending);
        return read.records;
    }
    void start_run() {
        memory = parsed(log);
        const PendingApply applied = apply_pending(memory, pending());
        EXPECT_EQ(applied.outcome.status, UpdateOutcome::kWritten);
        previous_zero = false;
    }
    std::string update(const NewSample& sample) {
        const JournalRead read = read_journal(journal);
        const Admission admission = admit_sample(sample_bound(*read.base, read.records), sample);
        if (admission.status != Admission::kAppend) return admission_text(admission);
        journal += record_line(JournalRecord{sample, previous_zero});
        // The run goes on with the sample in memory, as a plain run does.
        UpdatePlan plan = plan_update(memory, sample);
        EXPECT_EQ(plan.outcome.status, UpdateOutcome::kWritten);
        apply_update(memory, plan, sample);
        previous_zero = sample.kind == CounterKind::kAmount || sample.kind == CounterKind::kGauge;
        return "written";
    }
    void fold() {
        log = folded(log, pending());
        journal = header_line(base_of(log));
    }
};

TEST(PendingSamples, AJournalAndItsFoldsAreTheUpdatesOfSeparateRuns) {
    std::mt19937_64 rng(20261101);
    int updates = 0;
    int written = 0;
    int folds = 0;
    for (int chain = 0; chain < 80; ++chain) {
        const std::string start = chain % 4 == 0 ? kSmallLog : full_log();
        PlainTarget plain{start, {}, {}};
        JournalTarget journalled(start);
        const std::vector<Step> stream = random_stream(rng, 1700000100, 36);
        plain.start_run();
        journalled.start_run();
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const Step& step = stream[i];
            SCOPED_TRACE("chain " + std::to_string(chain) + ", update " + std::to_string(i) +
                         " at " + std::to_string(step.sample.time) + " kind " +
                         std::to_string(static_cast<int>(step.sample.kind)) + " " + step.sample.in +
                         " " + step.sample.out);
            if (step.new_run) {
                plain.start_run();
                journalled.start_run();
                // A run sees what the next would load: the folded log, or
                // the log with its pending records.
                ASSERT_EQ(memory_of(journalled.memory), memory_of(plain.memory));
            }
            const std::string said = plain.update(step.sample);
            ASSERT_EQ(journalled.update(step.sample), said);
            ++updates;
            if (said == "written") ++written;
            ASSERT_EQ(memory_of(journalled.memory), memory_of(plain.memory));
            // A fold when due, and now and then before, as a graph of test
            // data or an F would ask; in the middle of a run too.
            if (fold_due(journalled.pending().size()) || rng() % 6 == 0) {
                journalled.fold();
                ++folds;
                ASSERT_EQ(journalled.log, plain.text);
            }
        }
        journalled.fold();
        ASSERT_EQ(journalled.log, plain.text);
    }
    // The streams must have reached every path, or nothing was shown.
    EXPECT_GT(written, updates / 2);
    EXPECT_LT(written, updates * 9 / 10);
    EXPECT_GT(folds, 80);
}

}  // namespace
}  // namespace korvel::log
