// Loading logs into a Log: row and sample-line scanning, ordering, growth of
// the storage, and the fallback from .log to .old to a fresh history. Files
// are real files in a scratch directory, which the fixture makes current.
#include "log/readfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "korvel/fatal.h"
#include "korvel_run.h"

namespace {

// Non-zero: every allocation above this many bytes fails. Growing the
// history is the only large allocation a small log makes, so this fails the
// growth alone without exhausting the machine.
std::size_t g_fail_above = 0;

}  // namespace

// Replaces the global allocator for the whole test program, and the default array form of new ends
// up here too. The limit itself still succeeds, since the comparison is strict. A request for 0
// bytes becomes 1, because malloc(0) may return null, which would be mistaken here for exhausted
// memory.
void* operator new(std::size_t n) {
    if (g_fail_above != 0 && n > g_fail_above) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so it has to go back through free; the
// library's own delete need not match.
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this sized form instead of the plain one, so both are replaced together.
// The size is not needed by free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvel {
namespace {

using korvel::testing::TempDir;
using korvel::testing::write_file;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Messages are compared byte for byte, so the spelling and the closing newline count.
const char kPrimaryWarning[] = "Korvel WARNING: korvel could not read the primary log file for target\n";
const char kBackupWarning[] =
    "Korvel WARNING: korvel The backup log file for target was invalid as well\n";

std::string not_a_row(int line) {
    return "Korvel ERROR: korvel found target's log file was corrupt\n          line " +
           std::to_string(line) + " is not a history row\n";
}

// Names the offending row's time, not its line. This text ends in a full stop without a newline,
// so in the fallback cases the next warning follows directly on the same line.
std::string out_of_order(int64_t time) {
    return "Korvel ERROR: korvel found target's log file was corrupt\n          or not in sorted "
           "order:\ntime: " +
           std::to_string(time) + ".";
}

// A log of `rows` three-field rows, 300 seconds apart below line 1's time.
std::string log_of(int rows, int64_t top = 100000000) {
    std::string text = std::to_string(top) + " 1 2\n";
    for (int i = 0; i < rows; ++i) text += std::to_string(top - 300LL * i) + " 1 2\n";
    return text;
}

// The width excludes the newline: 254 plus a newline makes the longest accepted line of 255, and
// 255 plus a newline is one too many. A line longer than the width would be cut, as resize also
// shrinks.
std::string padded(std::string line, std::size_t width) {
    line.resize(width, ' ');
    return line;
}

// Each test gets its own fixture, with a new directory and Log. Tests that loop over a table reuse
// that one fixture, so they reset log_ themselves before each case.
class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change of directory, since afterwards the starting path could no longer
        // be asked for.
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time dir_ goes away.
    void TearDown() override { std::filesystem::current_path(home_); }

    void put(const std::string& name, const std::string& text) { write_file(dir_.file(name), text); }

    int load(const std::string& file) {
        ::testing::internal::CaptureStderr();
        const int r = readhist(log_, target_, file);
        err_ = ::testing::internal::GetCapturedStderr();
        return r;
    }

    // readfile's outcome: the exit status it asked for, or nothing.
    std::optional<int> load_target(int64_t NOW) {
        std::optional<int> status;
        ::testing::internal::CaptureStderr();
        // Fatal is caught here so that the capture below is still ended; a capture left open would
        // make the next CaptureStderr fail. An empty result therefore means readfile returned
        // normally.
        try {
            readfile(log_, target_, NOW);
        } catch (const Fatal& f) {
            status = f.status;
        }
        err_ = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // Every row from `from` to the end of the storage is zero.
    void expect_zero_from(int from) const {
        // Runs over the whole storage and not just up to histvalid, because leftovers behind the
        // valid rows are what the callers look for. It stops at the first non-zero row, which
        // keeps one mistake from printing thousands of failures.
        for (std::size_t i = static_cast<std::size_t>(from); i < log_.history.size(); ++i) {
            const HISTORY& h = log_.history[i];
            if (h.time || h.in || h.out || h.percent || h.inmax || h.outmax) {
                ADD_FAILURE() << "row " << i << " is not zero (time " << h.time << ")";
                return;
            }
        }
    }

    // The index is not checked, so callers must know that the row lies within the storage, which
    // holds Mh + 1 rows.
    const HISTORY& row(int i) const { return log_.history[static_cast<std::size_t>(i)]; }

    TempDir dir_;
    std::filesystem::path home_;
    Log log_;
    // The text "target" is the base of the file names target.log and target.old, and both texts
    // appear in the expected messages.
    Target target_{"korvel", "target"};
    std::string err_;
};

// ---- rows ----

struct RowCase {
    const char* why;
    std::string line;
    HISTORY want;  // percent always 0
};

// Fewer than five numbers make the maxima equal to the rates; with five, each maximum is raised to
// at least its rate. So out 7 with outmax 3 gives 7, and in the int64-limits case inmax 0 rises to
// kMax while outmax 0 already exceeds kMin and stays.
TEST_F(Loading, RowLinesReadAsFiveLenientNumbers) {
    const RowCase cases[] = {
        {"three fields: maxima are the rates", "1000 5 7", {1000, 5, 7, 0, 5, 7}},
        {"five fields: outmax 3 below out 7 is raised", "1000 5 7 9 3", {1000, 5, 7, 0, 9, 7}},
        {"four numbers count as three: the fourth is ignored", "1000 5 7 9", {1000, 5, 7, 0, 5, 7}},
        {"any white space, leading and trailing", " \t1000\t 5  7 \v9\f30 \r", {1000, 5, 7, 0, 9, 30}},
        {"signs: -9 below in -5 is raised to it", "+1000 -5 +7 -9 +8", {1000, -5, 7, 0, -5, 8}},
        {"words after five numbers are ignored", "1000 5 7 9 30 and more", {1000, 5, 7, 0, 9, 30}},
        {"a number stops at a letter; 'x9' ends the scan at three", "1000 5 7x9 30", {1000, 5, 7, 0, 5, 7}},
        {"a lone sign is no number: three read", "1000 5 7 - 30", {1000, 5, 7, 0, 5, 7}},
        {"'--' is no number either", "1000 5 7 --9 30", {1000, 5, 7, 0, 5, 7}},
        {"out of range saturates at the int64 limits",
         "1000 99999999999999999999 -99999999999999999999", {1000, kMax, kMin, 0, kMax, kMin}},
        {"the int64 limits themselves read exactly",
         "1000 9223372036854775807 -9223372036854775808 0 0", {1000, kMax, kMin, 0, kMax, 0}},
        {"times beyond 2^32 are read in full, not their low 32 bits", "4294967297 1 2",
         {4294967297, 1, 2, 0, 1, 2}},
        {"254 characters and the newline: 255, still a row", padded("1000 5 7", 254), {1000, 5, 7, 0, 5, 7}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", "9000000000 a b\n" + c.line + "\n");
        ASSERT_EQ(load("t.log"), 0) << err_;
        EXPECT_EQ(err_, "");
        // ASSERT, because the checks below would otherwise compare a zero row and bury the real
        // cause.
        ASSERT_EQ(log_.histvalid, 1);
        EXPECT_EQ(row(0).time, c.want.time);
        EXPECT_EQ(row(0).in, c.want.in);
        EXPECT_EQ(row(0).out, c.want.out);
        EXPECT_EQ(row(0).percent, 0);
        EXPECT_EQ(row(0).inmax, c.want.inmax);
        EXPECT_EQ(row(0).outmax, c.want.outmax);
    }
}

struct BadRowCase {
    const char* why;
    std::string text;
    int histvalid;  // rows loaded before the bad line
    int line;       // its number in the file, line 1 included
};

// Reading ends at the bad line, so valid rows after it are not loaded: in the blank-line case the
// second "900 1 2" is left out and histvalid stays 1. Rows before it remain in the Log, and it is
// up to the caller to discard them.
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
        EXPECT_EQ(load("t.log"), 2);
        EXPECT_EQ(err_, not_a_row(c.line));
        EXPECT_EQ(log_.histvalid, c.histvalid);
        expect_zero_from(c.histvalid);  // the bad line left nothing behind
    }
}

// ---- line 1 ----

struct SampleCase {
    const char* why;
    std::string text;
};

// Rejection clears histvalid but leaves the previous sample alone. All three fields are checked
// before any is stored; a 200-character out counter must not leave the new time or in counter
// behind.
TEST_F(Loading, ABadSampleLineRejectsTheFileAtOnce) {
    // One character over the limit: 199 fits, as SampleLinesThatLoad shows.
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
        // Recognisable old values, so that a partly stored sample or a histvalid left untouched
        // would show up below.
        log_.last = LAST{7, "kept-in", "kept-out"};
        log_.histvalid = 5;
        put("t.log", c.text);
        EXPECT_EQ(load("t.log"), 1);
        EXPECT_EQ(err_, "Read Error: File t.log lin 1\n");
        EXPECT_EQ(log_.histvalid, 0);
        EXPECT_EQ(log_.last.time, 7);
        EXPECT_EQ(log_.last.in, "kept-in");
        EXPECT_EQ(log_.last.out, "kept-out");
        expect_zero_from(0);  // no row of the file was read
    }
}

struct GoodSampleCase {
    const char* why;
    std::string text;
    LAST want;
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
        EXPECT_EQ(load("t.log"), 0);
        EXPECT_EQ(err_, "");
        EXPECT_EQ(log_.last.time, c.want.time);
        EXPECT_EQ(log_.last.in, c.want.in);
        EXPECT_EQ(log_.last.out, c.want.out);
        EXPECT_EQ(log_.histvalid, 0);
    }
}

TEST_F(Loading, AMissingFileChangesNothing) {
    log_.last = LAST{7, "i", "o"};
    log_.histvalid = 5;
    EXPECT_EQ(load("none.log"), 1);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(log_.histvalid, 5);
    EXPECT_EQ(log_.last.in, "i");
}

// ---- order ----

struct OrderCase {
    const char* why;
    std::string text;
    int result;
    int histvalid;
    std::string err;
};

TEST_F(Loading, RowsMustNotGetNewer) {
    const OrderCase cases[] = {
        {"equal times are accepted, also equal to line 1",
         "1000 a b\n1000 1 1\n1000 2 2\n900 3 3\n", 0, 3, ""},
        {"first row newer than line 1: nothing counted", "1000 a b\n1001 1 1\n900 2 2\n", 2, 0,
         out_of_order(1001)},
        {"a later row newer than the one before", "1000 a b\n900 1 1\n950 2 2\n800 3 3\n", 2, 1,
         out_of_order(950)},
        {"64-bit times compare in full: 1000 is older than 2^32 (low bits 0)",
         "4294967296 a b\n1000 1 1\n", 0, 1, ""},
        {"and 2^32 is newer than 1000", "1000 a b\n4294967296 1 1\n", 2, 0,
         out_of_order(4294967296)},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", c.text);
        EXPECT_EQ(load("t.log"), c.result);
        EXPECT_EQ(err_, c.err);
        EXPECT_EQ(log_.histvalid, c.histvalid);
        expect_zero_from(c.histvalid);  // the offending row is not stored
    }
}

// ---- growth ----

struct GrowthCase {
    int rows;
    // The value expected after loading; a fresh Log starts at 2542.
    int Mh;
    const char* why;
};

// Storage has Mh + 1 rows, and growth follows as soon as the count reaches Mh, which keeps at
// least two zero rows behind the data. With 2541 rows in 2543 slots, rows 2541 and 2542 are still
// free; one row more brings the storage to 5085 slots.
TEST_F(Loading, StorageGrowsByAStepWhenFull) {
    const GrowthCase cases[] = {
        {2541, 2542, "one short of Mh: no growth, two zero rows still follow"},
        {2542, 5084, "storing row 2542 reaches Mh: 2542 + 2542"},
        {3000, 5084, "a 3000-row log loads every row"},
        {5084, 7626, "the second growth, at row 5084"},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        put("t.log", log_of(c.rows));
        EXPECT_EQ(load("t.log"), 0);
        EXPECT_EQ(err_, "");
        EXPECT_EQ(log_.histvalid, c.rows);
        EXPECT_EQ(log_.Mh, c.Mh);
        EXPECT_EQ(log_.history.size(), static_cast<std::size_t>(c.Mh) + 1);
        // Looks at the far end of the data, where a row lost or moved while the storage was being
        // enlarged would change the time: for 3000 rows it must be 99100300.
        EXPECT_EQ(row(c.rows - 1).time, 100000000 - 300LL * (c.rows - 1));
        expect_zero_from(c.rows);
    }
}

TEST_F(Loading, FailedGrowthKeepsTwoRowsOfLookAhead) {
    put("t.log", log_of(3000));
    // The limit must lie between the two sizes. The time, the rates and the maxima take 40 bytes a
    // row, so 5085 rows need at least 203400 bytes and the growth fails.
    g_fail_above = 200000;  // the file is ~50 kB, the grown storage 5085 rows
    const int r = load("t.log");
    // Lifted before the first expectation, so that the checks and their messages allocate
    // normally.
    g_fail_above = 0;
    // Discarded rows are a warning, not a failure: the file still counts as loaded, and readfile
    // would not turn to the backup.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err_,
              "Korvel WARNING: (pay attention to this)\nWARNING: korvel found target's log file "
              "had too many entries, data discarded\n");
    EXPECT_EQ(log_.Mh, kMhStep);
    EXPECT_EQ(log_.history.size(), static_cast<std::size_t>(kMhStep) + 1);
    // 2542 rows were stored into 2543; the last one gives way to a zero row.
    EXPECT_EQ(log_.histvalid, kMhStep - 1);
    // The newest rows are the ones kept, as the file runs from new to old. The last survivor is
    // row 2540 at 100000000 - 300 * 2540 = 99238000.
    EXPECT_EQ(row(kMhStep - 2).time, 100000000 - 300LL * (kMhStep - 2));
    expect_zero_from(kMhStep - 1);
}

// ---- readfile ----

struct FreshCase {
    int64_t NOW;
    int64_t tier_start[4];  // rows 0, 600, 1200, 1800
    const char* why;
};

// Both files missing: the fresh history's shape for a few NOWs. Each tier
// starts at the previous tier's end (600 steps on) rounded down to its step.
TEST_F(Loading, FreshHistoryLiesOnTheTierGrids) {
    // The rounding is to multiples of the step since time 0, not relative to NOW, so NOW
    // 1000000123 and 1000000200 share three of their four tier starts. Rounding down may leave a
    // gap between tiers but keeps the times falling.
    const FreshCase cases[] = {
        {1000000123,
         {999999600, 999819000, 998733600, 994377600},
         "999999823 down to 300; 999819600 down to 1800; 998739000 down to 7200; "
         "994413600 down to 86400"},
        {5000000000,
         {4999999500, 4999818600, 4998736800, 4994352000},
         "past 2^32: 4999999700, 4999819500, 4998738600, 4994416800 rounded down"},
        {1000000200, {999999900, 999819000, 998733600, 994377600},
         "NOW - 300 already on the 300 grid"},
    };
    const int64_t step[4] = {300, 1800, 7200, 86400};
    // These add up to 2532 filled rows, while histvalid is 2531: the last filled row has a time
    // but is not counted as valid.
    const int rows[4] = {600, 600, 600, 732};
    for (const FreshCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        ASSERT_EQ(load_target(c.NOW), std::nullopt);
        EXPECT_EQ(err_, std::string(kPrimaryWarning) + kBackupWarning);
        EXPECT_EQ(log_.histvalid, 2531);
        // The sample time is NOW - 300 as it stands; the rounding to the grid applies to the rows
        // alone.
        EXPECT_EQ(log_.last.time, c.NOW - 300);
        EXPECT_EQ(log_.last.in, "x");
        // Declared outside the tier loop because it runs on through all four tiers, while k
        // restarts in each.
        int i = 0;
        for (int tier = 0; tier < 4; ++tier) {
            EXPECT_EQ(row(i).time, c.tier_start[tier]) << "tier " << tier;
            for (int k = 0; k < rows[tier]; ++k, ++i) {
                EXPECT_EQ(row(i).time, c.tier_start[tier] - k * step[tier]) << "row " << i;
                // The bitwise or of the four values is 0 exactly when each of them is 0, even if
                // some were negative.
                EXPECT_EQ(row(i).in | row(i).out | row(i).inmax | row(i).outmax, 0) << "row " << i;
            }
        }
        EXPECT_EQ(i, 2532);
        expect_zero_from(2532);
    }
}

enum class Outcome { kPrimary, kBackup, kFresh, kFatal };

struct FallbackCase {
    const char* why;
    // An absent value means the file does not exist, while an empty string means an empty file.
    // The two differ in the messages: only the empty file yields a Read Error.
    std::optional<std::string> log;
    std::optional<std::string> old;
    Outcome outcome;
    std::string err;
    std::string last_in;  // what line 1 of the deciding file left, 'x' for fresh
};

const std::string kGoodLog = "2000 10 20\n2000 1 2\n1700 3 4\n";
const std::string kGoodOld = "1500 30 40\n1500 5 6\n";
const std::string kDisorder = "3000 70 80\n2900 7 7\n2950 8 8\n";
const std::string kCut = "3000 70 80\n2900 7 7\n2800 9";

// A non-zero result for the log brings the first warning and a try of the backup. A backup result
// of 1 adds the second warning and leads to fresh rows; 2 adds the same warning but ends in Fatal.
// The fresh path overwrites the first character of the in counter: "70" becomes "x0", and an empty
// text becomes "x".
TEST_F(Loading, TargetFallsBackToBackupThenFresh) {
    const std::string re_log = "Read Error: File target.log lin 1\n";
    const std::string re_old = "Read Error: File target.old lin 1\n";
    const std::string w1 = kPrimaryWarning;
    const std::string w2 = kBackupWarning;
    const FallbackCase cases[] = {
        {"good log: the backup is not read", kGoodLog, "garbage", Outcome::kPrimary, "", "10"},
        {"missing log, good backup: one warning", std::nullopt, kGoodOld, Outcome::kBackup, w1, "30"},
        {"both missing", std::nullopt, std::nullopt, Outcome::kFresh, w1 + w2, "x"},
        {"empty log, good backup", "", kGoodOld, Outcome::kBackup, re_log + w1, "30"},
        {"disordered log, no backup: the log's counters stay behind the x", kDisorder,
         std::nullopt, Outcome::kFresh, out_of_order(2950) + w1 + w2, "x0"},
        {"cut log, no backup", kCut, std::nullopt, Outcome::kFresh, not_a_row(3) + w1 + w2, "x0"},
        {"disordered log, empty backup: backup result 1 is not fatal", kDisorder, "",
         Outcome::kFresh, out_of_order(2950) + w1 + re_old + w2, "x0"},
        {"both empty", "", "", Outcome::kFresh, re_log + w1 + re_old + w2, "x"},
        {"missing log, disordered backup: fatal", std::nullopt, kDisorder, Outcome::kFatal,
         w1 + out_of_order(2950) + w2, ""},
        {"missing log, cut backup: fatal", std::nullopt, kCut, Outcome::kFatal,
         w1 + not_a_row(3) + w2, ""},
        {"disordered both: fatal whatever the log was", kDisorder, kDisorder, Outcome::kFatal,
         out_of_order(2950) + w1 + out_of_order(2950) + w2, ""},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.why);
        log_ = Log{};
        // Files of the previous case would otherwise stand in for the missing ones. Removing a
        // file that does not exist is no error for std::filesystem::remove.
        std::filesystem::remove("target.log");
        std::filesystem::remove("target.old");
        if (c.log) put("target.log", *c.log);
        if (c.old) put("target.old", *c.old);
        const std::optional<int> status = load_target(1000000000);
        EXPECT_EQ(err_, c.err);
        switch (c.outcome) {
            // After Fatal just the status is checked; what the Log holds then is left open, which
            // is why last_in is empty for these cases.
            case Outcome::kFatal: EXPECT_EQ(status, 1); break;
            case Outcome::kPrimary:
                EXPECT_EQ(status, std::nullopt);
                EXPECT_EQ(log_.histvalid, 2);
                // Row 1 of kGoodLog is "1700 3 4"; the 3 shows that the rows, and not merely their
                // count, came from the log.
                EXPECT_EQ(row(1).in, 3);
                break;
            case Outcome::kBackup:
                EXPECT_EQ(status, std::nullopt);
                EXPECT_EQ(log_.histvalid, 1);
                EXPECT_EQ(row(0).in, 5);
                break;
            case Outcome::kFresh:
                EXPECT_EQ(status, std::nullopt);
                EXPECT_EQ(log_.histvalid, 2531);
                EXPECT_EQ(log_.last.time, 1000000000 - 300);
                EXPECT_EQ(row(0).time, 999999600);  // 999999700 down to 300
                break;
        }
        if (c.outcome != Outcome::kFatal) {
            EXPECT_EQ(log_.last.in, c.last_in);
        }
    }
}

// The log leaves ten rows of nines before its bad line, and the backup overwrites three of them.
// Without clearing in between, rows 3 to 9 would remain behind the valid data.
TEST_F(Loading, RowsOfARejectedLogDoNotLinger) {
    std::string corrupt = "9000 1 1\n";
    for (int i = 0; i < 10; ++i) corrupt += std::to_string(9000 - i) + " 9 9 9 9\n";
    corrupt += "no row\n";
    put("target.log", corrupt);
    put("target.old", "5000 2 2\n5000 1 1\n4900 1 1\n4800 1 1\n");
    ASSERT_EQ(load_target(1000000000), std::nullopt);
    EXPECT_EQ(log_.histvalid, 3);
    EXPECT_EQ(row(2).time, 4800);
    expect_zero_from(3);  // rows 3 to 9 of the log are gone
}

TEST_F(Loading, AGrownRejectedLogLeavesOnlyTheFreshRows) {
    // The extra row is newer than the one before it, so the file is rejected after 3000 rows are
    // in and the storage has grown. The fresh history covers 2532 rows; the other 468 must be
    // zeroed.
    put("target.log", log_of(3000) + "999999999 1 1\n");
    ASSERT_EQ(load_target(1000000000), std::nullopt);
    EXPECT_EQ(err_, out_of_order(999999999) + kPrimaryWarning + kBackupWarning);
    EXPECT_EQ(log_.histvalid, 2531);
    EXPECT_EQ(log_.Mh, 5084);  // the storage may stay grown
    expect_zero_from(2532);
}

// Such a file loads with result 0 and no rows, so readfile adds the fresh rows without marking the
// sample: last keeps the file's time and plain counters instead of getting NOW - 300 and an 'x'.
TEST_F(Loading, AFileWithoutRowsKeepsItsSampleAndGetsFreshRows) {
    for (const char* name : {"target.log", "target.old"}) {
        SCOPED_TRACE(name);
        log_ = Log{};
        std::filesystem::remove("target.log");
        std::filesystem::remove("target.old");
        put(name, "123456789 5 7\n\n \n");
        ASSERT_EQ(load_target(1000000000), std::nullopt);
        // A sample in target.log is read silently; one in target.old comes after the missing log's
        // warning, and the backup itself is not complained about.
        EXPECT_EQ(err_, std::string(name) == "target.log" ? "" : kPrimaryWarning);
        EXPECT_EQ(log_.last.time, 123456789);
        EXPECT_EQ(log_.last.in, "5");
        EXPECT_EQ(log_.last.out, "7");
        EXPECT_EQ(log_.histvalid, 2531);
        EXPECT_EQ(row(0).time, 999999600);
        // The last tier starts at 994377600 and has 732 rows, so its last one is 731 steps of
        // 86400 lower.
        EXPECT_EQ(row(2531).time, 931219200);  // the year tier's last row, as for NOW 1000000123
    }
}

// With ".log" the name has 204 characters. A base cut short would name a file that does not exist,
// and the warning together with 2531 fresh rows would give it away.
TEST_F(Loading, ALongBaseNameIsUsedWhole) {
    target_.router = std::string(200, 'r');
    put(target_.router + ".log", kGoodLog);
    ASSERT_EQ(load_target(1000000000), std::nullopt);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(log_.histvalid, 2);
}

}  // namespace
}  // namespace korvel
