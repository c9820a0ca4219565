// Loading logs into a Log: row and sample-line scanning, ordering, growth,
// the fallback from .log to .old to a fresh history, and every cut a written
// log can suffer. Real files, in a scratch directory the fixture makes current.
#include "log/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_run.h"
#include "target_here.h"
#include "log/log_writer.h"
#include "log/tiers.h"
#include "log/update.h"

namespace {

// Non-zero: every allocation above this many bytes fails. Growing the
// storage is the only large allocation a small log makes, so this fails the
// growth alone without exhausting the machine.
std::size_t g_fail_above = 0;

}  // namespace

// GCC cannot see that this operator new is malloc underneath, and warns
// about the free below wherever the two meet after inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (g_fail_above != 0 && n > g_fail_above) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvel::log {
namespace {

using korvel::testing::TempDir;
using korvel::testing::read_file;
using korvel::testing::write_file;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Rows of a fresh history that count as valid: all tiers' rows but one.
constexpr int kFreshValid = kFreshRows - 1;

const std::string kPrimary = "primary-not-loaded";
const std::string kBackup = "backup-not-loaded";

// A notice in a few words: its kind and the fields that go with it.
std::string describe(const LoadNotice& n) {
    switch (n.kind) {
        case LoadNotice::kBadSampleLine: return "bad-sample-line " + n.file;
        case LoadNotice::kNotARow: return "not-a-row " + std::to_string(n.value);
        case LoadNotice::kOutOfOrder:
            return "out-of-order " + std::to_string(n.value) + " at line " + std::to_string(n.line);
        case LoadNotice::kTooManyRows: return "too-many-rows " + n.file;
        case LoadNotice::kNoMemoryForRows: return "no-memory-for-rows " + n.file;
        case LoadNotice::kPrimaryNotLoaded: return kPrimary;
        case LoadNotice::kBackupNotLoaded: return kBackup;
        case LoadNotice::kUnreadable:
            return "unreadable " + n.file + ": " + base::failure_text(n.failure);
        case LoadNotice::kOutOfMemory: return "out-of-memory " + n.file;
        case LoadNotice::kDamagedKept: return "damaged-kept " + n.file;
    }
    return "unknown notice";
}

std::vector<std::string> describe(const std::vector<LoadNotice>& notices) {
    std::vector<std::string> out;
    for (const LoadNotice& n : notices) out.push_back(describe(n));
    return out;
}

std::string describe(const Row& r) {
    return std::to_string(r.time) + " " + std::to_string(r.in) + " " + std::to_string(r.out) +
           " " + std::to_string(r.in_peak) + " " + std::to_string(r.out_peak);
}

// A log of `rows` three-field rows, 300 seconds apart below line 1's time.
std::string log_of(int rows, int64_t top = 100000000) {
    std::string text = std::to_string(top) + " 1 2\n";
    for (int i = 0; i < rows; ++i) text += std::to_string(top - 300LL * i) + " 1 2\n";
    return text;
}

std::string padded(std::string line, std::size_t width) {
    line.resize(width, ' ');
    return line;
}

class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
    }
    void TearDown() override { std::filesystem::current_path(home_); }

    void put(const std::string& name, const std::string& text) { write_file(dir_.file(name), text); }

    // One file; its notices go to notices_.
    FileLoad load(const std::string& file) {
        notices_.clear();
        return load_file(log_, AT_FDCWD, file, notices_);
    }

    // The target with its fallback: false when the run must end.
    bool load_target(int64_t sample_time) {
        LoadOutcome outcome = load_log(log_, testing::target_here(base_name_), sample_time);
        notices_ = std::move(outcome.notices);
        return outcome.loaded;
    }

    std::vector<std::string> said() const { return describe(notices_); }

    // Every row from `from` to the end of the storage is zero.
    void expect_zero_from(int from) const {
        for (std::size_t i = static_cast<std::size_t>(from); i < log_.rows().size(); ++i) {
            const Row& h = log_.row(i);
            if (h.time || h.in || h.out || h.in_peak || h.out_peak) {
                ADD_FAILURE() << "row " << i << " is not zero (time " << h.time << ")";
                return;
            }
        }
    }

    const Row& row(int i) const { return log_.row(static_cast<std::size_t>(i)); }

    TempDir dir_;
    std::filesystem::path home_;
    Log log_;
    std::string base_name_ = "target";
    std::vector<LoadNotice> notices_;
};

// ---- rows ----

struct RowCase {
    const char* why;
    std::string line;
    Row want;
};

TEST_F(Loading, RowLinesReadAsFiveLenientNumbers) {
    const RowCase cases[] = {
        {"three fields: peaks are the rates", "1000 5 7", {1000, 5, 7, 5, 7}},
        {"five fields: out_peak 3 below out 7 is raised", "1000 5 7 9 3", {1000, 5, 7, 9, 7}},
        {"four numbers count as three: the fourth is ignored", "1000 5 7 9", {1000, 5, 7, 5, 7}},
        {"any white space, leading and trailing", " \t1000\t 5  7 \v9\f30 \r", {1000, 5, 7, 9, 30}},
        {"signs: -9 below in -5 is raised to it", "+1000 -5 +7 -9 +8", {1000, -5, 7, -5, 8}},
        {"words after five numbers are ignored", "1000 5 7 9 30 and more", {1000, 5, 7, 9, 30}},
        {"a number stops at a letter; 'x9' ends the scan at three", "1000 5 7x9 30", {1000, 5, 7, 5, 7}},
        {"a lone sign is no number: three read", "1000 5 7 - 30", {1000, 5, 7, 5, 7}},
        {"'--' is no number either", "1000 5 7 --9 30", {1000, 5, 7, 5, 7}},
        {"out of range saturates at the int64 limits",
         "1000 99999999999999999999 -99999999999999999999", {1000, kMax, kMin, kMax, kMin}},
        {"the int64 limits themselves read exactly",
         "1000 9223372036854775807 -9223372036854775808 0 0", {1000, kMax, kMin, kMax, 0}},
        {"times beyond 2^32 are read in full, not their low 32 bits", "4294967297 1 2",
         {4294967297, 1, 2, 1, 2}},
        {"254 characters and the newline: 255, still a row", padded("1000 5 7", 254), {1000, 5, 7, 5, 7}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", "9000000000 a b\n" + c.line + "\n");
        ASSERT_EQ(load("t.log"), FileLoad::kLoaded);
        EXPECT_EQ(said(), std::vector<std::string>{});
        ASSERT_EQ(log_.valid_rows(), 1);
        EXPECT_EQ(describe(row(0)), describe(c.want));
    }
}

struct BadRowCase {
    const char* why;
    std::string text;
    int valid_rows;  // rows loaded before the bad line
    int line;        // its number in the file, line 1 included
};

TEST_F(Loading, ALineThatIsNoRowStopsTheFile) {
    const BadRowCase cases[] = {
        {"two numbers", "1000 a b\n900 1 2\n800 1\n", 1, 3},
        {"words", "1000 a b\nhello world again\n", 0, 2},
        {"a letter where in belongs", "1000 a b\n900 1 2\n800 x 2\n", 1, 3},
        {"blank and white-space lines are skipped but counted",
         "1000 a b\n\n900 1 2\n\n \t\r\n800 x 2\n900 1 2\n", 1, 6},
        {"cut mid-row at the end of the file", "1000 a b\n900 1 2\n800 5", 1, 3},
        {"255 characters and the newline: 256, too long",
         "1000 a b\n900 1 2\n" + padded("800 5 7", 255) + "\n", 1, 3},
        {"a too-long line of blanks is too long, not blank",
         "1000 a b\n" + std::string(300, ' ') + "\n900 1 2\n", 0, 2},
    };
    for (const BadRowCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", c.text);
        EXPECT_EQ(load("t.log"), FileLoad::kCorrupt);
        EXPECT_EQ(said(), std::vector<std::string>{"not-a-row " + std::to_string(c.line)});
        EXPECT_EQ(log_.valid_rows(), c.valid_rows);
        expect_zero_from(c.valid_rows);  // the bad line left nothing behind
    }
}

// ---- line 1 ----

// Rows a log holds before a file is loaded into it.
std::vector<Row> five_rows() {
    std::vector<Row> rows;
    for (int64_t k = 0; k < 5; ++k) rows.push_back(Row{5000 - 300 * k, k, k, k, k});
    return rows;
}

struct SampleCase {
    const char* why;
    std::string text;
};

TEST_F(Loading, ABadSampleLineRejectsTheFileAtOnce) {
    const std::string long_word(200, '9');
    const SampleCase cases[] = {
        {"empty file", ""},
        {"two fields", "1000 5\n900 1 2\n"},
        {"four fields", "1000 5 7 8\n900 1 2\n"},
        {"a time with a letter in it", "10x0 5 7\n900 1 2\n"},
        {"a sign without digits", "- 5 7\n900 1 2\n"},
        {"a blank line 1: the sample line is line 1 itself", "\n1000 5 7\n900 1 2\n"},
        {"in counter of 200 characters", "1000 " + long_word + " 7\n900 1 2\n"},
        {"out counter of 200 characters", "1000 5 " + long_word + "\n900 1 2\n"},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        log_.replace(five_rows(), RawSample{7, "kept-in", "kept-out"});
        put("t.log", c.text);
        EXPECT_EQ(load("t.log"), FileLoad::kNotLoaded);
        EXPECT_EQ(said(), std::vector<std::string>{"bad-sample-line t.log"});
        EXPECT_EQ(log_.valid_rows(), 0);
        EXPECT_EQ(log_.newest_sample().time, 7);
        EXPECT_EQ(log_.newest_sample().in, "kept-in");
        EXPECT_EQ(log_.newest_sample().out, "kept-out");
        expect_zero_from(0);  // the rows held before are gone, no row of the file was read
    }
}

struct GoodSampleCase {
    const char* why;
    std::string text;
    RawSample want;
};

TEST_F(Loading, SampleLinesThatLoad) {
    const std::string word199(199, '7');
    const GoodSampleCase cases[] = {
        {"plain, without a newline", "1000 5 7", {1000, "5", "7"}},
        {"signed time, tabs, CR LF", " +1000\t5 \t7 \r\n", {1000, "5", "7"}},
        {"counters of 199 characters fit", "1000 " + word199 + " " + word199 + "\n",
         {1000, word199, word199}},
        {"counter texts are kept as they are", "1000 00123 -x\n", {1000, "00123", "-x"}},
        {"a time beyond 2^32", "4294967297 5 7\n", {4294967297, "5", "7"}},
    };
    for (const GoodSampleCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", c.text);
        EXPECT_EQ(load("t.log"), FileLoad::kLoaded);
        EXPECT_EQ(said(), std::vector<std::string>{});
        EXPECT_EQ(log_.newest_sample().time, c.want.time);
        EXPECT_EQ(log_.newest_sample().in, c.want.in);
        EXPECT_EQ(log_.newest_sample().out, c.want.out);
        EXPECT_EQ(log_.valid_rows(), 0);
    }
}

TEST_F(Loading, AMissingFileChangesNothing) {
    log_.replace(five_rows(), RawSample{7, "i", "o"});
    EXPECT_EQ(load("none.log"), FileLoad::kNotLoaded);
    EXPECT_EQ(said(), std::vector<std::string>{});
    EXPECT_EQ(log_.valid_rows(), 5);
    EXPECT_EQ(log_.newest_sample().in, "i");
}

// ---- order ----

struct OrderCase {
    const char* why;
    std::string text;
    FileLoad result;
    int valid_rows;
    std::vector<std::string> notices;
};

TEST_F(Loading, RowsMustNotGetNewer) {
    const OrderCase cases[] = {
        {"equal times are accepted, also equal to line 1",
         "1000 a b\n1000 1 1\n1000 2 2\n900 3 3\n", FileLoad::kLoaded, 3, {}},
        {"first row newer than line 1: nothing counted", "1000 a b\n1001 1 1\n900 2 2\n",
         FileLoad::kCorrupt, 0, {"out-of-order 1001 at line 2"}},
        {"a later row newer than the one before", "1000 a b\n900 1 1\n950 2 2\n800 3 3\n",
         FileLoad::kCorrupt, 1, {"out-of-order 950 at line 3"}},
        {"64-bit times compare in full: 1000 is older than 2^32 (low bits 0)",
         "4294967296 a b\n1000 1 1\n", FileLoad::kLoaded, 1, {}},
        {"and 2^32 is newer than 1000", "1000 a b\n4294967296 1 1\n", FileLoad::kCorrupt, 0,
         {"out-of-order 4294967296 at line 2"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", c.text);
        EXPECT_EQ(load("t.log"), c.result);
        EXPECT_EQ(said(), c.notices);
        EXPECT_EQ(log_.valid_rows(), c.valid_rows);
        expect_zero_from(c.valid_rows);  // the offending row is not stored
    }
}

// ---- growth ----

struct GrowthCase {
    int rows;
    std::size_t storage;
    const char* why;
};

TEST_F(Loading, StorageGrowsByAStepWhenFull) {
    const GrowthCase cases[] = {
        {2541, 2543, "2541 rows in 2543: no growth, two zero rows still follow"},
        {2542, 5085, "storing row 2542 leaves one zero row: 2543 + 2542"},
        {3000, 5085, "a 3000-row log loads every row"},
        {5084, 7627, "the second growth, at row 5084 of 5085"},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", log_of(c.rows));
        EXPECT_EQ(load("t.log"), FileLoad::kLoaded);
        EXPECT_EQ(said(), std::vector<std::string>{});
        EXPECT_EQ(log_.valid_rows(), c.rows);
        EXPECT_EQ(log_.rows().size(), c.storage);
        EXPECT_EQ(row(c.rows - 1).time, 100000000 - 300LL * (c.rows - 1));
        expect_zero_from(c.rows);
    }
}

TEST_F(Loading, FailedGrowthKeepsTwoRowsOfLookAhead) {
    put("t.log", log_of(3000));
    // The file is ~42 kB; the grown storage, 5085 rows of 40 bytes, is not.
    g_fail_above = 150000;
    const FileLoad r = load("t.log");
    g_fail_above = 0;
    EXPECT_EQ(r, FileLoad::kLoaded);
    EXPECT_EQ(said(), std::vector<std::string>{"no-memory-for-rows t.log"});
    EXPECT_EQ(log_.rows().size(), static_cast<std::size_t>(kRowsPerGrowth) + 1);
    // 2542 rows were stored into 2543; the last one gives way to a zero row.
    EXPECT_EQ(log_.valid_rows(), kRowsPerGrowth - 1);
    EXPECT_EQ(row(kRowsPerGrowth - 2).time, 100000000 - 300LL * (kRowsPerGrowth - 2));
    expect_zero_from(kRowsPerGrowth - 1);
}

// ---- the target's fallback ----

struct FreshCase {
    int64_t sample_time;
    int64_t tier_start[4];  // rows 0, 600, 1200, 1800
    const char* why;
};

// Both files missing: the fresh history's shape for a few sample times.
// Each tier starts at the previous tier's end (600 steps on) rounded down
// to its step.
TEST_F(Loading, FreshHistoryLiesOnTheTierGrids) {
    const FreshCase cases[] = {
        {1000000123,
         {999999600, 999819000, 998733600, 994377600},
         "999999823 down to 300; 999819600 down to 1800; 998739000 down to 7200; "
         "994413600 down to 86400"},
        {5000000000,
         {4999999500, 4999818600, 4998736800, 4994352000},
         "past 2^32: 4999999700, 4999819500, 4998738600, 4994416800 rounded down"},
        {1000000200, {999999900, 999819000, 998733600, 994377600},
         "sample time - 300 already on the 300 grid"},
    };
    const int64_t step[4] = {300, 1800, 7200, 86400};
    const int rows[4] = {600, 600, 600, 732};
    for (const FreshCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        ASSERT_TRUE(load_target(c.sample_time));
        EXPECT_EQ(said(), (std::vector<std::string>{kPrimary, kBackup}));
        EXPECT_EQ(log_.valid_rows(), 2531);
        EXPECT_EQ(log_.newest_sample().time, c.sample_time - 300);
        EXPECT_EQ(log_.newest_sample().in, "x");
        int i = 0;
        for (int tier = 0; tier < 4; ++tier) {
            EXPECT_EQ(row(i).time, c.tier_start[tier]) << "tier " << tier;
            for (int k = 0; k < rows[tier]; ++k, ++i) {
                EXPECT_EQ(row(i).time, c.tier_start[tier] - k * step[tier]) << "row " << i;
                EXPECT_EQ(row(i).in | row(i).out | row(i).in_peak | row(i).out_peak, 0)
                    << "row " << i;
            }
        }
        EXPECT_EQ(i, 2532);
        expect_zero_from(2532);
    }
}

enum class Outcome { kPrimary, kBackup, kFresh, kNotLoaded };

struct FallbackCase {
    const char* why;
    std::optional<std::string> log;
    std::optional<std::string> old;
    Outcome outcome;
    std::vector<std::string> notices;
    std::string sample_in;  // what line 1 of the deciding file left, 'x' for fresh
};

const std::string kGoodLog = "2000 10 20\n2000 1 2\n1700 3 4\n";
const std::string kGoodOld = "1500 30 40\n1500 5 6\n";
const std::string kDisorder = "3000 70 80\n2900 7 7\n2950 8 8\n";
const std::string kCut = "3000 70 80\n2900 7 7\n2800 9";
const std::string kBadTop = "3000 70\n2900 7 7\n";
const std::string kBadTopBlank = "3000 70\n \t\n\n";

TEST_F(Loading, TargetFallsBackToBackupThenFresh) {
    const std::string bad_log = "bad-sample-line target.log";
    const std::string bad_old = "bad-sample-line target.old";
    const std::string disorder = "out-of-order 2950 at line 3";
    const std::string cut = "not-a-row 3";
    const FallbackCase cases[] = {
        {"good log: the backup is not read", kGoodLog, "garbage", Outcome::kPrimary, {}, "10"},
        {"missing log, good backup: one warning", std::nullopt, kGoodOld, Outcome::kBackup,
         {kPrimary}, "30"},
        {"both missing", std::nullopt, std::nullopt, Outcome::kFresh, {kPrimary, kBackup}, "x"},
        {"empty log, good backup", "", kGoodOld, Outcome::kBackup, {bad_log, kPrimary}, "30"},
        {"disordered log, no backup: its history is kept, the run ends", kDisorder, std::nullopt,
         Outcome::kNotLoaded, {disorder, kPrimary, kBackup, "damaged-kept target.log"}, ""},
        {"cut log, no backup", kCut, std::nullopt, Outcome::kNotLoaded,
         {cut, kPrimary, kBackup, "damaged-kept target.log"}, ""},
        {"disordered log, empty backup: the log is the one kept", kDisorder, "",
         Outcome::kNotLoaded, {disorder, kPrimary, bad_old, kBackup, "damaged-kept target.log"},
         ""},
        {"bad line 1 over rows, no backup", kBadTop, std::nullopt, Outcome::kNotLoaded,
         {bad_log, kPrimary, kBackup, "damaged-kept target.log"}, ""},
        {"missing log, bad line 1 over the backup's rows", std::nullopt, kBadTop,
         Outcome::kNotLoaded, {kPrimary, bad_old, kBackup, "damaged-kept target.old"}, ""},
        {"both hold history: the log is named", kCut, kBadTop, Outcome::kNotLoaded,
         {cut, kPrimary, bad_old, kBackup, "damaged-kept target.log"}, ""},
        {"empty log, bad line 1 over the backup's rows", "", kBadTop, Outcome::kNotLoaded,
         {bad_log, kPrimary, bad_old, kBackup, "damaged-kept target.old"}, ""},
        {"bad line 1 with only white space below holds no history", kBadTopBlank, std::nullopt,
         Outcome::kFresh, {bad_log, kPrimary, kBackup}, "x"},
        {"both empty", "", "", Outcome::kFresh, {bad_log, kPrimary, bad_old, kBackup}, "x"},
        {"missing log, disordered backup: the run must end", std::nullopt, kDisorder,
         Outcome::kNotLoaded, {kPrimary, disorder, kBackup}, ""},
        {"missing log, cut backup: the run must end", std::nullopt, kCut, Outcome::kNotLoaded,
         {kPrimary, cut, kBackup}, ""},
        {"disordered both: the run must end whatever the log was", kDisorder, kDisorder,
         Outcome::kNotLoaded, {disorder, kPrimary, disorder, kBackup}, ""},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        std::filesystem::remove("target.log");
        std::filesystem::remove("target.old");
        if (c.log) put("target.log", *c.log);
        if (c.old) put("target.old", *c.old);
        const bool loaded = load_target(1000000000);
        EXPECT_EQ(said(), c.notices);
        EXPECT_EQ(loaded, c.outcome != Outcome::kNotLoaded);
        switch (c.outcome) {
            case Outcome::kNotLoaded: break;
            case Outcome::kPrimary:
                EXPECT_EQ(log_.valid_rows(), 2);
                EXPECT_EQ(row(1).in, 3);
                break;
            case Outcome::kBackup:
                EXPECT_EQ(log_.valid_rows(), 1);
                EXPECT_EQ(row(0).in, 5);
                break;
            case Outcome::kFresh:
                EXPECT_EQ(log_.valid_rows(), 2531);
                EXPECT_EQ(log_.newest_sample().time, 1000000000 - 300);
                EXPECT_EQ(row(0).time, 999999600);  // 999999700 down to 300
                break;
        }
        if (c.outcome != Outcome::kNotLoaded) {
            EXPECT_EQ(log_.newest_sample().in, c.sample_in);
        }
    }
}

// A file that is there but cannot be read is no missing file: a fresh
// history would replace it, so the load ends there. A directory stands in
// for such a file: unlike one of mode 000, root cannot read it either.
TEST_F(Loading, AnUnreadableFileEndsTheLoad) {
    const struct {
        const char* why;
        const char* directory;
        std::optional<std::string> log;
        std::vector<std::string> notices;
    } cases[] = {
        {"at the log: the backup is not tried", "target.log", std::nullopt,
         {"unreadable target.log: not a regular file"}},
        {"at the backup, after a log that did not load", "target.old", "",
         {"bad-sample-line target.log", kPrimary, "unreadable target.old: not a regular file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        std::filesystem::remove_all("target.log");
        std::filesystem::remove_all("target.old");
        put("target.old", kGoodOld);
        if (c.log) put("target.log", *c.log);
        std::filesystem::remove(c.directory);
        ASSERT_TRUE(std::filesystem::create_directory(c.directory));
        EXPECT_FALSE(load_target(1000000000));
        EXPECT_EQ(said(), c.notices);
        ASSERT_EQ(notices_.size(), c.notices.size());
        EXPECT_EQ(notices_.back().failure.step, base::Step::kRule);  // the tool's own rule
    }
}

TEST_F(Loading, RowsOfARejectedLogDoNotLinger) {
    std::string corrupt = "9000 1 1\n";
    for (int i = 0; i < 10; ++i) corrupt += std::to_string(9000 - i) + " 9 9 9 9\n";
    corrupt += "no row\n";
    put("target.log", corrupt);
    put("target.old", "5000 2 2\n5000 1 1\n4900 1 1\n4800 1 1\n");
    ASSERT_TRUE(load_target(1000000000));
    EXPECT_EQ(said(), (std::vector<std::string>{"not-a-row 12", kPrimary}));
    EXPECT_EQ(log_.valid_rows(), 3);
    EXPECT_EQ(row(2).time, 4800);
    expect_zero_from(3);  // rows 3 to 9 of the log are gone
}

TEST_F(Loading, AGrownRejectedLogLeavesOnlyTheBackupsRows) {
    put("target.log", log_of(3000) + "999999999 1 1\n");
    put("target.old", kGoodOld);
    ASSERT_TRUE(load_target(1000000000));
    EXPECT_EQ(said(), (std::vector<std::string>{"out-of-order 999999999 at line 3002", kPrimary}));
    EXPECT_EQ(log_.valid_rows(), 1);
    EXPECT_EQ(row(0).in, 5);
    EXPECT_EQ(log_.rows().size(), 5085u);  // the storage may stay grown
    expect_zero_from(1);
}

TEST_F(Loading, AFileWithoutRowsKeepsItsSampleAndGetsFreshRows) {
    for (const char* name : {"target.log", "target.old"}) {
        SCOPED_TRACE(name);
        log_ = Log{};
        std::filesystem::remove("target.log");
        std::filesystem::remove("target.old");
        put(name, "123456789 5 7\n\n \n");
        ASSERT_TRUE(load_target(1000000000));
        EXPECT_EQ(said(), std::string(name) == "target.log" ? std::vector<std::string>{}
                                                            : std::vector<std::string>{kPrimary});
        EXPECT_EQ(log_.newest_sample().time, 123456789);
        EXPECT_EQ(log_.newest_sample().in, "5");
        EXPECT_EQ(log_.newest_sample().out, "7");
        EXPECT_EQ(log_.valid_rows(), 2531);
        EXPECT_EQ(row(0).time, 999999600);
        // The year tier's last row, as for sample time 1000000123.
        EXPECT_EQ(row(2531).time, 931219200);
    }
}

TEST_F(Loading, ALongBaseNameIsUsedWhole) {
    base_name_ = std::string(200, 'r');
    put(base_name_ + ".log", kGoodLog);
    ASSERT_TRUE(load_target(1000000000));
    EXPECT_EQ(said(), std::vector<std::string>{});
    EXPECT_EQ(log_.valid_rows(), 2);
}

// ---- a written log cut short ----

// A log as the tool writes it: its line 1, its rows and its text.
struct WrittenLog {
    RawSample sample;
    std::vector<Row> rows;
    std::string text;
};

// The fields of a written line, which format_log separates by one blank;
// a cut right after a blank leaves an empty last field.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t blank = line.find(' ', at);
        fields.push_back(line.substr(at, blank - at));
        if (blank == std::string_view::npos) return fields;
        at = blank + 1;
    }
}

int64_t value_of(std::string_view digits) { return std::stoll(std::string(digits)); }

// What loading the first `length` bytes of `w` gives by the loading rules.
struct Expected {
    FileLoad result = FileLoad::kLoaded;
    std::vector<std::string> notices;  // of a file named target.log
    RawSample sample;                  // line 1 as read, unless kNotLoaded
    std::vector<Row> rows;
};

Expected expected_for(const WrittenLog& w, std::size_t length) {
    const std::string_view cut(w.text.data(), length);
    const std::size_t line1_end = w.text.find('\n');
    Expected e;
    if (length <= line1_end) {
        // Line 1 "T IN OUT" is cut. It is read strictly, three fields or
        // nothing, and with three left the cut lies inside OUT:
        //   ""  "T'"  "T"  "T "  "T IN'"  "T IN "   fewer than three: bad line 1
        //   "T IN OUT'"  "T IN OUT"                 loads, OUT as far as it goes, no rows
        const std::vector<std::string_view> f = fields_of(cut);
        if (f.size() < 3 || f[2].empty()) {
            e.result = FileLoad::kNotLoaded;
            e.notices = {"bad-sample-line target.log"};
            return e;
        }
        e.sample = RawSample{w.sample.time, w.sample.in, std::string(f[2])};
        return e;
    }
    e.sample = w.sample;
    std::string_view rest = cut.substr(line1_end + 1);
    for (std::size_t k = 0; !rest.empty(); ++k) {  // row k is line k + 2
        const std::size_t newline = rest.find('\n');
        if (newline != std::string_view::npos) {
            e.rows.push_back(w.rows[k]);  // a whole line: the row as written
            rest.remove_prefix(newline + 1);
            continue;
        }
        // The last line "T IN OUT INP OUTP" is cut; rows are read leniently,
        // number by number up to the first one missing (X' is X cut short):
        //   "T'"  "T"  "T "  "T IN'"  "T IN"  "T IN "      fewer than three: not a row
        //   "T IN OUT'"  "T IN OUT"  "T IN OUT "           OUT as left; peaks = rates
        //   "T IN OUT INP'"  ...  "T IN OUT INP "          four count as three: peaks = rates
        //   "T IN OUT INP OUTP'"  "T IN OUT INP OUTP"      OUTP as left, never below OUT
        std::vector<std::string_view> f = fields_of(rest);
        if (f.back().empty()) f.pop_back();
        if (f.size() < 3) {
            e.result = FileLoad::kCorrupt;
            e.notices = {"not-a-row " + std::to_string(k + 2)};
            break;
        }
        Row r = w.rows[k];
        if (f.size() < 5) {
            r.out = value_of(f[2]);
            r.in_peak = r.in;
            r.out_peak = r.out;
        } else {
            r.out_peak = std::max(value_of(f[4]), r.out);
        }
        e.rows.push_back(r);
        break;
    }
    return e;
}

std::vector<std::string> rows_of(std::span<const Row> rows, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(describe(rows[i]));
    return out;
}

bool same(const Row& a, const Row& b) {
    return a.time == b.time && a.in == b.in && a.out == b.out && a.in_peak == b.in_peak &&
           a.out_peak == b.out_peak;
}

// The first `count` rows of `rows` are `want`; compared as values, shown as
// lines when they differ (a full log has 2500 rows and is checked often).
void expect_rows(std::span<const Row> rows, int count, const std::vector<Row>& want) {
    const std::size_t n = static_cast<std::size_t>(count);
    bool equal = n == want.size();
    for (std::size_t i = 0; equal && i < n; ++i) equal = same(rows[i], want[i]);
    if (!equal) {
        EXPECT_EQ(rows_of(rows, n), rows_of(want, want.size()));
    }
}

class CutLog : public Loading {
protected:
    // The backup that the fallback turns to when the cut log does not load.
    const WrittenLog backup_{RawSample{900000000, "7", "8"},
                             {Row{900000000, 1, 2, 3, 4}, Row{899999700, 5, 6, 7, 8}},
                             "900000000 7 8\n900000000 1 2 3 4\n899999700 5 6 7 8\n"};

    // Loads the first `length` bytes of `w` alone and then as the target's
    // log with a good backup, `sample_time` for the fresh rows.
    void check_prefix(const WrittenLog& w, std::size_t length, int64_t sample_time) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " of " +
                     std::to_string(w.text.size()) + " bytes, ending \"" +
                     w.text.substr(length - std::min<std::size_t>(length, 12),
                                   std::min<std::size_t>(length, 12)) +
                     "\"");
        const Expected e = expected_for(w, length);
        put("target.log", w.text.substr(0, length));

        log_ = Log{};
        ASSERT_EQ(load("target.log"), e.result);
        EXPECT_EQ(said(), e.notices);
        expect_rows(log_.rows(), log_.valid_rows(), e.rows);
        for (std::size_t i = 0; i < static_cast<std::size_t>(log_.valid_rows()); ++i) {
            const int64_t newer = i == 0 ? log_.newest_sample().time : log_.row(i - 1).time;
            ASSERT_LE(log_.row(i).time, newer) << "row " << i;
        }
        expect_zero_from(log_.valid_rows());
        if (e.result != FileLoad::kNotLoaded) {
            EXPECT_EQ(log_.newest_sample().time, e.sample.time);
            EXPECT_EQ(log_.newest_sample().in, e.sample.in);
            EXPECT_EQ(log_.newest_sample().out, e.sample.out);
        }

        // The fallback: a log that loads is kept (given fresh rows when it
        // has none); one that does not gives way to the backup, and none of
        // its rows stays behind.
        log_ = Log{};
        ASSERT_TRUE(load_target(sample_time));
        if (e.result == FileLoad::kLoaded) {
            EXPECT_EQ(said(), std::vector<std::string>{});
            EXPECT_EQ(log_.newest_sample().out, e.sample.out);
            if (e.rows.empty()) {
                EXPECT_EQ(log_.valid_rows(), kFreshValid);
            } else {
                expect_rows(log_.rows(), log_.valid_rows(), e.rows);
                expect_zero_from(log_.valid_rows());
            }
        } else {
            std::vector<std::string> notices = e.notices;
            notices.push_back(kPrimary);
            EXPECT_EQ(said(), notices);
            EXPECT_EQ(log_.newest_sample().in, backup_.sample.in);
            expect_rows(log_.rows(), log_.valid_rows(), backup_.rows);
            expect_zero_from(log_.valid_rows());
        }
    }

    void SetUp() override {
        Loading::SetUp();
        put("target.old", backup_.text);
    }
};

TEST_F(CutLog, EveryCutOfAShortLogLoadsAsTheRulesSay) {
    // Forty rows as the tool writes them: newest first, peaks at or above
    // the rates, two equal times (two updates in one second), fields of one
    // to nineteen digits so cuts fall inside numbers of every width.
    WrittenLog w;
    w.sample = RawSample{1000009000, "123456789012345678901234567890", "98765"};
    for (int64_t k = 0; k < 40; ++k) {
        const int64_t in = k % 5 == 0 ? 0 : k * 7919 % 100003;
        const int64_t out = k * k * 31 % 1009;
        w.rows.push_back(Row{1000009000 - 300 * std::max<int64_t>(k - 1, 0), in, out,
                             in + k % 4 * 1000, out + k % 3});
    }
    w.rows[7] = Row{w.rows[7].time, kMax, 5, kMax, 5};
    w.text = format_log(w.sample.time, w.sample.in, w.sample.out, w.rows);
    ASSERT_EQ(w.rows[0].time, w.rows[1].time);

    for (std::size_t length = 0; length <= w.text.size(); ++length) {
        check_prefix(w, length, 1000009300);
        if (HasFailure()) return;  // the first cut that fails is the one to read
    }
}

TEST_F(CutLog, CutsAroundTheLineEndsOfAFullLog) {
    // A full log written by an update over 3000 rows of traffic: its rows
    // are what the update left in memory, which is what it wrote. Cuts from
    // the last digit of a line to two bytes into the next, for the first
    // and last lines and every 97th line in between.
    TempDir dir;
    const std::string base = dir.file("full");
    std::vector<Row> traffic;
    for (int k = 0; k < 3000; ++k) {
        traffic.push_back(
            Row{1000000200 - 300 * k, k * 1013 % 4001, k % 17, k * 1013 % 4001 + k % 9, k % 17});
    }
    Log log;
    log.replace(traffic, RawSample{1000000200, "1000", "2000"});
    const NewSample sample{1000000500, "31000", "62000", 1000000, CounterKind::kCounter, false};
    ASSERT_EQ(update(log, testing::target_here(base), sample, testing::umask_of_process()).status, UpdateOutcome::kWritten);

    WrittenLog w;
    w.sample = RawSample{1000000500, "31000", "62000"};
    w.rows.assign(log.rows().begin(), log.rows().begin() + log.valid_rows());
    w.text = read_file(base + ".log");
    ASSERT_GT(w.rows.size(), 2500u);

    std::vector<std::size_t> line_ends;
    for (std::size_t at = w.text.find('\n'); at != std::string::npos;
         at = w.text.find('\n', at + 1)) {
        line_ends.push_back(at);
    }
    ASSERT_EQ(line_ends.size(), w.rows.size() + 1);
    for (std::size_t line = 0; line < line_ends.size(); ++line) {
        if (line > 3 && line + 3 < line_ends.size() && line % 97 != 0) continue;
        const std::size_t end = std::min(line_ends[line] + 3, w.text.size());
        for (std::size_t length = line_ends[line] - 1; length <= end; ++length) {
            check_prefix(w, length, 1000000800);
            if (HasFailure()) return;  // the first cut that fails is the one to read
        }
    }
}

// The same cuts in memory, judged by what any cut must give rather than by
// the rules line by line: the rows before the cut's line as written, then
// at most the cut row with its time and in whole; or, when the cut line is
// too short to be a row, a refusal naming exactly that line.
TEST(CutText, EveryCutKeepsTheRowsBeforeItOrNamesItsLine) {
    std::vector<Row> rows;
    for (int64_t k = 0; k < 30; ++k) {
        rows.push_back(Row{2000000000 - 300 * k, k * 7919 % 100003, k * 31 % 1009,
                           k * 7919 % 100003 + k, k * 31 % 1009 + k % 3});
    }
    rows[4] = Row{rows[4].time, kMax, 5, kMax, 5};
    const std::string text = format_log(2000000000, "987654321", "12345", rows);

    for (std::size_t length = 0; length <= text.size(); ++length) {
        const std::string_view cut(text.data(), length);
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        // Whole lines before the cut, and the line the cut falls in (1 is
        // line 1; a cut right after a newline falls in no line).
        const int64_t whole_lines = std::count(cut.begin(), cut.end(), '\n');
        const bool inside_a_line = length > 0 && cut.back() != '\n';
        const int64_t cut_line = whole_lines + 1;

        Log log;
        std::vector<LoadNotice> notices;
        const FileLoad result = parse_log(cut, "target.log", log, notices);
        if (whole_lines == 0) {
            ASSERT_NE(result, FileLoad::kCorrupt);
            EXPECT_EQ(log.valid_rows(), 0);
            continue;
        }
        const std::size_t whole_rows = static_cast<std::size_t>(whole_lines - 1);
        if (result == FileLoad::kCorrupt) {
            ASSERT_TRUE(inside_a_line);
            EXPECT_EQ(describe(notices),
                      std::vector<std::string>{"not-a-row " + std::to_string(cut_line)});
            continue;
        }
        ASSERT_EQ(result, FileLoad::kLoaded) << ::testing::PrintToString(describe(notices));
        EXPECT_EQ(notices.size(), 0u);
        EXPECT_EQ(log.newest_sample().time, 2000000000);
        const std::size_t loaded = static_cast<std::size_t>(log.valid_rows());
        ASSERT_TRUE(loaded == whole_rows || (inside_a_line && loaded == whole_rows + 1))
            << loaded << " rows from " << whole_rows << " whole row lines";
        for (std::size_t i = 0; i < whole_rows; ++i) {
            ASSERT_TRUE(same(log.rows()[i], rows[i])) << "row " << i << ": " << describe(log.rows()[i]);
        }
        if (loaded > whole_rows) {
            const Row& last = log.rows()[whole_rows];
            EXPECT_EQ(last.time, rows[whole_rows].time);
            EXPECT_EQ(last.in, rows[whole_rows].in);
            EXPECT_GE(last.out_peak, last.out);
        }
        EXPECT_EQ(log.rows()[loaded].time, 0);  // nothing past the loaded rows
    }
}

// Named cuts of one small log, each with what it loads as. The log:
//   line 1  "1000 5 67"
//   line 2  "900 1 23 3 40"
//   line 3  "600 10 20 30 40"
TEST(CutText, NamedCuts) {
    const std::string text = "1000 5 67\n900 1 23 3 40\n600 10 20 30 40\n";
    const struct {
        const char* cut;
        std::size_t length;
        FileLoad result;
        std::vector<std::string> notices;
        std::string out;                // line 1's out as read
        std::vector<std::string> rows;  // time in out in_peak out_peak
    } cases[] = {
        // "1000 5": two of line 1's three words, which is read strictly.
        {"cut inside line 1", 6, FileLoad::kNotLoaded, {"bad-sample-line target.log"}, "", {}},
        // "1000 5 6": three words, the last as far as it goes; no rows.
        {"cut inside line 1's last number", 8, FileLoad::kLoaded, {}, "6", {}},
        {"cut after line 1's newline", 10, FileLoad::kLoaded, {}, "67", {}},
        // "90": one number of line 2, fewer than a row's three.
        {"cut inside a row's first number", 12, FileLoad::kCorrupt, {"not-a-row 2"}, "67", {}},
        // "900 1 ": two numbers and a blank.
        {"cut right after a row's second number", 16, FileLoad::kCorrupt, {"not-a-row 2"}, "67",
         {}},
        // "900 1 2": three numbers, out cut to 2; the peaks are the rates.
        {"cut inside a row's third number", 17, FileLoad::kLoaded, {}, "67", {"900 1 2 1 2"}},
        // "900 1 23 3": four numbers count as three.
        {"cut after a row's fourth number", 20, FileLoad::kLoaded, {}, "67", {"900 1 23 1 23"}},
        // "900 1 23 3 4": out_peak 4 is raised to out 23, never below it.
        {"cut inside a row's fifth number", 22, FileLoad::kLoaded, {}, "67", {"900 1 23 3 23"}},
        {"cut right after a row's newline", 24, FileLoad::kLoaded, {}, "67", {"900 1 23 3 40"}},
        // "6" of line 3: the row before stays, the file is refused at line 3.
        {"cut inside the next row's time", 25, FileLoad::kCorrupt, {"not-a-row 3"}, "67", {}},
        {"no cut", text.size(), FileLoad::kLoaded, {}, "67",
         {"900 1 23 3 40", "600 10 20 30 40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        Log log;
        std::vector<LoadNotice> notices;
        ASSERT_EQ(parse_log(std::string_view(text).substr(0, c.length), "target.log", log, notices),
                  c.result);
        EXPECT_EQ(describe(notices), c.notices);
        if (c.result == FileLoad::kNotLoaded) continue;
        EXPECT_EQ(log.newest_sample().out, c.out);
        if (c.result == FileLoad::kCorrupt) continue;
        EXPECT_EQ(rows_of(log.rows(), static_cast<std::size_t>(log.valid_rows())), c.rows);
    }
}

}  // namespace
}  // namespace korvel::log

namespace korvel::log {
namespace {

// ---- reading a file equals parsing its text ----

// What one load left: result, notices, line 1 and every row, in words.
std::vector<std::string> outcome_of(FileLoad result, const std::vector<LoadNotice>& notices,
                                    const Log& log) {
    std::vector<std::string> out = describe(notices);
    out.push_back("result " + std::to_string(static_cast<int>(result)));
    out.push_back("line 1 " + std::to_string(log.newest_sample().time) + " " +
                  log.newest_sample().in + " " + log.newest_sample().out);
    out.push_back("rows " + std::to_string(log.valid_rows()) + " of " +
                  std::to_string(log.rows().size()));
    for (const Row& r : log.rows()) out.push_back(describe(r));
    return out;
}

// The file is read in chunks; the text is parsed whole. Each case is tried
// with line 1 padded by 0 to 80 blanks, so the chunks' ends fall at every
// place in the lines around them.
TEST_F(Loading, AFileLoadsAsItsTextParses) {
    const std::string full = log_of(6000);  // 84 kB: a chunk's end inside
    const std::string older = log_of(3000, 90000000);
    const struct {
        const char* why;
        std::string rows;  // after line 1
    } cases[] = {
        {"rows across the chunks' ends",
         full.substr(full.find('\n') + 1) + older.substr(older.find('\n') + 1)},
        {"the last row without its newline", full.substr(full.find('\n') + 1) + "50 1 2"},
        {"a row line too long, crossing a chunk's end",
         full.substr(full.find('\n') + 1) + padded("90 5 7", 70000) + "\n80 1 2\n"},
        {"blank lines, CR, tabs, NUL and a bad line at the end",
         std::string(full.substr(full.find('\n') + 1)) + "\n\r\n 90\t5 7\r\n" +
             std::string("80 1 2\0 9", 9) + "\n70 x\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t pad = 0; pad <= 80; ++pad) {
            SCOPED_TRACE(std::string(c.why) + ", line 1 padded by " + std::to_string(pad));
            const std::string text = std::string(pad, ' ') + "100000000 1 2\n" + c.rows;
            put("t.log", text);
            log_ = Log{};
            notices_.clear();
            const FileLoad read = load_file(log_, AT_FDCWD, "t.log", notices_);
            const std::vector<std::string> from_file = outcome_of(read, notices_, log_);
            Log parsed;
            std::vector<LoadNotice> notices;
            const FileLoad result = parse_log(text, "t.log", parsed, notices);
            ASSERT_EQ(from_file, outcome_of(result, notices, parsed));
        }
    }
}

// A written line 1 has at most 421 characters; one past 64 KiB (its newline
// counted) is refused without being held whole, whatever follows it. Files
// up to some 260 kB are read whole, longer ones in chunks of 64 KiB: the
// cases fall on both sides, and the file must load as its text parses.
TEST_F(Loading, ALine1PastSixtyFourKiBIsRefused) {
    const std::size_t limit = 64 * 1024;
    const std::string bad = "bad-sample-line t.log";
    const struct {
        const char* why;
        std::string text;
        FileLoad result;
        bool holds_history;
        std::vector<std::string> notices;
        int rows = 0;
    } cases[] = {
        {"64 KiB with its newline: still line 1", padded("1000 5 7", limit - 1) + "\n900 1 2\n",
         FileLoad::kLoaded, true, {}, 1},
        {"the same before 20000 rows, read in chunks",
         padded("100000000 5 7", limit - 1) + "\n" + log_of(20000).substr(14), FileLoad::kLoaded,
         true, {}, 20000},
        {"one more: refused, the row after it is history",
         padded("1000 5 7", limit) + "\n900 1 2\n", FileLoad::kNotLoaded, true, {bad}},
        {"blanks around the words, in a file read in chunks",
         std::string(200000, ' ') + "1000" + std::string(200000, ' ') + "5\t7\n900 1 2\n",
         FileLoad::kNotLoaded, true, {bad}},
        {"300 kB with no newline at all: nothing after line 1",
         std::string(300000, '7'), FileLoad::kNotLoaded, false, {bad}},
        {"300 kB of one word, then only blank lines", std::string(300000, '7') + "\n\n \t\n",
         FileLoad::kNotLoaded, false, {bad}},
        {"the rest of the long line is line 1's, not history",
         std::string(300000, '7') + " 5 7\n", FileLoad::kNotLoaded, false, {bad}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        put("t.log", c.text);
        log_ = Log{};
        notices_.clear();
        const FileResult r = load_file_result(log_, AT_FDCWD, "t.log", notices_);
        EXPECT_EQ(r.load, c.result);
        EXPECT_EQ(r.holds_history, c.holds_history);
        EXPECT_EQ(said(), c.notices);
        if (c.result == FileLoad::kLoaded) {
            EXPECT_EQ(log_.valid_rows(), c.rows);
        }
        Log parsed;
        std::vector<LoadNotice> notices;
        EXPECT_EQ(parse_log(c.text, "t.log", parsed, notices), c.result);
        EXPECT_EQ(describe(notices), c.notices);
    }
}

// ---- the row cap ----

struct CapCase {
    int rows;
    int loaded;
    std::vector<std::string> notices;
};

TEST_F(Loading, AMillionRowsAtMost) {
    const CapCase cases[] = {
        {999999, 999999, {}},
        {1000000, 1000000, {}},  // every row fits: nothing is left out
        {1000001, 1000000, {"too-many-rows t.log"}},
        {1000500, 1000000, {"too-many-rows t.log"}},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        const std::string text = log_of(c.rows, 1000000000);
        Log log;
        std::vector<LoadNotice> notices;
        EXPECT_EQ(parse_log(text, "t.log", log, notices), FileLoad::kLoaded);
        EXPECT_EQ(describe(notices), c.notices);
        ASSERT_EQ(log.valid_rows(), c.loaded);
        EXPECT_EQ(log.row(static_cast<std::size_t>(c.loaded) - 1).time,
                  1000000000 - 300LL * (c.loaded - 1));
        ASSERT_GE(log.rows().size(), static_cast<std::size_t>(c.loaded) + kLookAheadRows);
        EXPECT_EQ(log.row(static_cast<std::size_t>(c.loaded)).time, 0);
        EXPECT_EQ(log.row(static_cast<std::size_t>(c.loaded) + 1).time, 0);
    }
}

}  // namespace
}  // namespace korvel::log
