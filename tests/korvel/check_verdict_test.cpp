// The check's verdict in process: a table of targets, each file given as a
// log text parsed as the loader parses it (or as missing, or as what kept
// it from being read), with the state, the next update's course and the
// recovery the check must find. The words come from the report, tested
// beside it; through the binary in tests/cli/check_test.cpp.
#include "korvel/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/long_history.h"
#include "log/load.h"

namespace korvel {
namespace {

// A day boundary, so every tier of the written layout starts on its grid.
constexpr int64_t kT = 1699920000;
// The age limit handed to every check_target call here, in seconds. The table's stale row runs at
// kT + 7200 on a sample at kT, 7200 over 3600, and warns; the rows at kT see an age of 0 or 300
// and do not.
constexpr int64_t kStale = 3600;

// Replaces line `n`, counted from 1, and leaves its line feed, so the lines after it keep their
// numbers. The text must have at least `n` lines.
std::string with_line(std::string text, int n, const std::string& line) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, line);
}

// Texts, by what they hold.
const std::string kGood = testing::long_history_text(kT);
const std::string kOlder = testing::long_history_text(kT - 300);            // the backup
// 10 * 86400 is 864000 seconds ahead of the default `now`. The slack the check allows lies between
// the 300 seconds of the "within the slack" row and this.
const std::string kFuture = testing::long_history_text(kT + 10 * 86400);   // a sample in ms, say
const std::string kLine1000 = with_line(kGood, 1000, "garbage");
const std::string kBadLine1 = with_line(kGood, 1, "garbage");
// A first line and a single row at the same time. It loads, but the table expects a warning even
// when it stands alone.
const std::string kShort = std::to_string(kT) + " 1 2\n" + std::to_string(kT) + " 1 2 1 2\n";
// Cuts just after the 1000th line feed, so the text ends on a whole line and still loads. What is
// wrong is only how much history is left, which the check has to notice without a parse error.
const std::string kHeadOf1000 = kGood.substr(0, [] {
    std::size_t at = 0;
    for (int k = 0; k < 1000; ++k) at = kGood.find('\n', at) + 1;
    return at;
}());
// Drops just the final line feed: the cut goes through the end of a line, where kHeadOf1000 is cut
// between two. read_of reports the difference as ends_mid_line.
const std::string kNoLastFeed = kGood.substr(0, kGood.size() - 1);

// One file as the table gives it.
struct Given {
    // The kind decides which other fields count: `text` for kText and kRowsLost; `failure`,
    // `this_accounts` and `link` for kUnreadable. The default makes an empty Given a missing file.
    enum Kind { kMissing, kText, kUnreadable, kOutOfMemory, kRowsLost } kind = kMissing;
    std::string text;
    base::SystemFailure failure;  // kUnreadable
    bool this_accounts = false;
    std::optional<LinkFact> link;
};

Given missing() { return {}; }
Given text(const std::string& t) { return {Given::kText, t, {}, false, std::nullopt}; }
Given unreadable(base::SystemFailure f, bool ours = false, std::optional<LinkFact> link = {}) {
    return {Given::kUnreadable, "", std::move(f), ours, std::move(link)};
}
// Takes the same path through read_of as an unreadable file, but with its own notice kind. The
// table expects kUnchecked for it: the checker ran short, which says nothing against the file.
Given out_of_memory() { return {Given::kOutOfMemory, "", {}, false, std::nullopt}; }
// A text that loaded without its older rows: the storage could not grow.
Given rows_lost(const std::string& t) { return {Given::kRowsLost, t, {}, false, std::nullopt}; }

base::SystemFailure open_error(int error) { return {base::Step::kOpen, error, ""}; }
// The two flags are, as the table's rows use them, whether the link is trusted and whether it
// leads to a file. An untrusted link is moved away; a trusted one to a file has its target copied.
const LinkFact kNobodysLink{"t.log", "nobody", false, false};

// What the loader would have made of `g`: parse_log for a text, and whether
// a line after line 1 holds history, as load_file_result tells it.
FileRead read_of(const Given& g, const std::string& file, log::Log& log) {
    FileRead r;
    r.file = file;
    switch (g.kind) {
        // Nothing is set, so the defaults of FileRead must stand for a file that is not there.
        case Given::kMissing: break;
        case Given::kText:
        case Given::kRowsLost: {
            r.result.load = log::parse_log(g.text, file, log, r.notices);
            // The text has parsed in full; only this added notice sets the read apart from a kText
            // one. With kGood the same rows give kOk as text and kUnchecked here, so the check
            // must look at the notices even when the load succeeded.
            if (g.kind == Given::kRowsLost) {
                r.notices.push_back(log::LoadNotice{});
                r.notices.back().kind = log::LoadNotice::kNoMemoryForRows;
                r.notices.back().file = file;
            }
            const std::string rows = g.text.substr(g.text.find('\n') + 1);
            r.result.holds_history = r.result.load == log::FileLoad::kLoaded
                                         ? log.valid_rows() > 0
                                         : rows.find_first_not_of(" \t\r\n") != std::string::npos;
            // The test for empty comes first because back() on an empty string is undefined.
            r.result.ends_mid_line = !g.text.empty() && g.text.back() != '\n';
            // Points into the caller's Log, which must outlive the FileRead and every check made
            // from it. A text that fails to load sets no pointer, so half-parsed rows are not
            // offered as a history.
            if (r.result.load == log::FileLoad::kLoaded) r.log = &log;
            break;
        }
        case Given::kUnreadable:
        case Given::kOutOfMemory: {
            r.result.load = log::FileLoad::kUnreadable;
            log::LoadNotice n;
            n.kind = g.kind == Given::kUnreadable ? log::LoadNotice::kUnreadable
                                                  : log::LoadNotice::kOutOfMemory;
            n.file = file;
            n.failure = g.failure;
            r.notices.push_back(n);
            // For EACCES this flag turns the verdict: the account's own log is kDamaged with a
            // chmod to run, another account's is kUnchecked with no command.
            r.this_accounts = g.this_accounts;
            r.link = g.link;
            break;
        }
    }
    return r;
}

// A recovery as a row writes it: the form, then each command and its files.
std::string shown(const Recovery& r) {
    // Indexed by the value of the form, so the strings must stand in the order of Recovery's
    // enumerators. A form added there needs its string here at the same position.
    static const char* const kForms[] = {"none",        "run",         "run, fresh", "nothing",
                                         "nothing or", "fix or fresh", "as owner"};
    std::string s = kForms[r.form];
    for (const RecoveryStep& c : r.commands) {
        // Commands are appended in the order given, so the table fixes their order as well as
        // their files. There is no default: a kind without a case would leave no trace in the
        // string.
        switch (c.kind) {
            case RecoveryStep::kMove: s += " | mv " + c.file + " " + c.to; break;
            case RecoveryStep::kDeleteLine:
                s += " | sed " + std::to_string(c.line) + " " + c.file;
                break;
            case RecoveryStep::kMakeReadable: s += " | chmod " + c.file; break;
            case RecoveryStep::kCopyLinkTarget: s += " | cp " + c.file; break;
        }
    }
    return s;
}

// The fields with defaults come last, so most rows stop at the recovery. A row that sets the lock
// must spell out `now` as well, which is why those rows repeat kT.
struct Case {
    const char* why;
    Given log, backup;
    Health state;
    Course course;
    std::string recovery;  // as shown()
    int64_t now = kT;
    store::ReaderLock::Status lock = store::ReaderLock::kHeld;
};

// Built at start-up from the texts above, so it must stay below them in this file: objects of one
// file are initialized in the order of their definitions.
const Case kCases[] = {
    // The log loads.
    {"log and backup load", text(kGood), text(kOlder), Health::kOk, Course::kGoesOn, "none"},
    {"no backup beside a good log", text(kGood), missing(), Health::kOk, Course::kGoesOn, "none"},
    {"a damaged backup", text(kGood), text(kLine1000), Health::kWarning, Course::kGoesOn, "none"},
    {"stale: two hours old", text(kGood), text(kOlder), Health::kWarning, Course::kGoesOn, "none",
     kT + 7200},
    {"ahead of the clock within the slack", text(kGood), text(kOlder), Health::kOk,
     Course::kGoesOn, "none", kT - 300},
    {"rows no update wrote", text(kShort), missing(), Health::kWarning, Course::kGoesOn, "none"},
    {"rows no update wrote, beside a backup that holds older history", text(kShort), text(kOlder),
     Health::kDamaged, Course::kKeepsOlderBackup, "run | mv t.old t.log"},
    {"a log cut short beside its full backup", text(kHeadOf1000), text(kOlder), Health::kDamaged,
     Course::kKeepsOlderBackup, "run | mv t.old t.log"},
    {"a log without its last line feed beside its backup", text(kNoLastFeed), text(kOlder),
     Health::kDamaged, Course::kKeepsOlderBackup, "run | mv t.old t.log"},
    {"a log cut short beside a backup cut as well", text(kHeadOf1000), text(kShort),
     Health::kWarning, Course::kGoesOn, "none"},
    {"a log cut short beside a damaged backup", text(kHeadOf1000), text(kLine1000),
     Health::kWarning, Course::kGoesOn, "none"},
    {"future log, older backup: the backup back", text(kFuture), text(kOlder), Health::kWarning,
     Course::kTimeWarp, "run | mv t.old t.log"},
    {"future log and backup: both away", text(kFuture), text(kFuture), Health::kWarning,
     Course::kTimeWarp, "run, fresh | mv t.log t.log.future | mv t.old t.old.future"},
    {"future log, no backup", text(kFuture), missing(), Health::kWarning, Course::kTimeWarp,
     "run, fresh | mv t.log t.log.future"},
    {"future log, damaged backup in the way", text(kFuture), text(kLine1000), Health::kWarning,
     Course::kTimeWarp, "run, fresh | mv t.log t.log.future | mv t.old t.old.future"},
    // The backup in the log's place.
    {"no log", missing(), text(kOlder), Health::kDamaged, Course::kUsesBackup,
     "run | mv t.old t.log"},
    {"a bad row in the log", text(kLine1000), text(kOlder), Health::kDamaged,
     Course::kBackupLosesSample, "nothing or | sed 1000 t.log"},
    {"a bad line 1 in the log", text(kBadLine1), text(kOlder), Health::kDamaged,
     Course::kBackupLosesSample, "nothing"},
    {"no log, future backup", missing(), text(kFuture), Health::kDamaged,
     Course::kBackupThenTimeWarp, "run, fresh | mv t.old t.old.future"},
    {"damaged log, future backup", text(kLine1000), text(kFuture), Health::kDamaged,
     Course::kBackupThenTimeWarp, "run, fresh | mv t.old t.old.future | mv t.log t.log.damaged"},
    // Neither loads.
    {"damaged log, no backup", text(kLine1000), missing(), Health::kDamaged,
     Course::kKeepsDamaged, "fix or fresh | sed 1000 t.log | mv t.log t.log.damaged"},
    {"bad line 1 in both", text(kBadLine1), text(kBadLine1), Health::kDamaged,
     Course::kKeepsDamaged, "fix or fresh | mv t.log t.log.damaged | mv t.old t.old.damaged"},
    {"no log, backup's line 1 bad", missing(), text(kBadLine1), Health::kDamaged,
     Course::kKeepsDamaged, "fix or fresh | mv t.old t.old.damaged"},
    {"both damaged", text(kLine1000), text(kLine1000), Health::kDamaged,
     Course::kBackupDamagedToo, "run | sed 1000 t.log"},
    {"bad line 1, damaged backup", text(kBadLine1), text(kLine1000), Health::kDamaged,
     Course::kBackupDamagedToo, "run | sed 1000 t.old"},
    {"neither file", missing(), missing(), Health::kDamaged, Course::kStartsFresh, "none"},
    // A file that cannot be read.
    {"own log out of reach", unreadable(open_error(EACCES), true), text(kOlder),
     Health::kDamaged, Course::kCannotRead, "as owner | chmod t.log"},
    {"an I/O error", unreadable(open_error(EIO)), missing(), Health::kDamaged, Course::kCannotRead,
     "run | mv t.log t.log.bad"},
    {"another account's link at the log", unreadable(open_error(ELOOP), false, kNobodysLink),
     text(kOlder), Health::kDamaged, Course::kCannotRead, "run | mv t.log t.log.link"},
    {"a trusted link to a file at the log",
     unreadable(open_error(ELOOP), false, LinkFact{"t.log", "root", true, true}), missing(),
     Health::kDamaged, Course::kCannotRead, "run | cp t.log"},
    {"a trusted link to no file",
     unreadable(open_error(ELOOP), false, LinkFact{"t.log", "root", true, false}), missing(), Health::kDamaged, Course::kCannotRead, "run | mv t.log t.log.link"},
    {"another account's link on the way",
     unreadable(base::rule_failure(EACCES, base::kLinkOfAnotherAccount), false,
                LinkFact{"vd", "nobody", false, false}),
     unreadable(base::rule_failure(EACCES, base::kLinkOfAnotherAccount)), Health::kDamaged,
     Course::kCannotRead, "run | mv vd vd.link"},
    {"a link on the way, not found again: no command",
     unreadable(base::rule_failure(EACCES, base::kLinkOfAnotherAccount)), missing(),
     Health::kDamaged, Course::kCannotRead, "none"},
    {"a good log, the backup another account's link", text(kGood),
     unreadable(open_error(ELOOP), false, LinkFact{"t.old", "nobody", false, false}),
     Health::kWarning, Course::kGoesOn, "none"},
    // The checker's own failures.
    {"another account's log", unreadable(open_error(EACCES)), text(kOlder), Health::kUnchecked,
     Course::kUnknown, "none"},
    {"out of descriptors", unreadable(open_error(EMFILE)), missing(), Health::kUnchecked,
     Course::kUnknown, "none"},
    {"the system out of files", text(kGood), unreadable(open_error(ENFILE)), Health::kUnchecked,
     Course::kUnknown, "none"},
    {"out of memory", out_of_memory(), text(kOlder), Health::kUnchecked, Course::kUnknown, "none"},
    {"rows left out for want of memory", rows_lost(kGood), text(kOlder), Health::kUnchecked,
     Course::kUnknown, "none"},
    {"a lock that could not be opened", text(kGood), text(kOlder), Health::kUnchecked,
     Course::kUnknown, "none", kT, store::ReaderLock::kFailed},
    // Locks.
    {"a busy lock: not read", text(kLine1000), missing(), Health::kBusy, Course::kUnknown, "none",
     kT, store::ReaderLock::kBusy},
    {"read without a lock this account may not open", text(kGood), text(kOlder), Health::kOk,
     Course::kGoesOn, "none", kT, store::ReaderLock::kNotPermitted},
    {"no lock file at all", text(kGood), text(kOlder), Health::kOk, Course::kGoesOn, "none", kT,
     store::ReaderLock::kNone},
};

TEST(CheckVerdict, EachTargetsStateCourseAndRecovery) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        // Fresh logs for each case, so no rows carry over from the one before. They live until the
        // end of the pass because read.log and read.backup may point into them.
        auto log = std::make_unique<log::Log>();
        auto backup = std::make_unique<log::Log>();
        TargetRead read;
        read.target = "t";
        read.lock = c.lock;
        // An error number goes with a failed open only; the other lock states carry 0.
        read.lock_error = c.lock == store::ReaderLock::kFailed ? EMFILE : 0;
        read.log = read_of(c.log, "t.log", *log);
        read.backup = read_of(c.backup, "t.old", *backup);
        const TargetCheck v = check_target(read, c.now, kStale);
        // The casts make a mismatch print as plain numbers, to be looked up in the enums.
        EXPECT_EQ(static_cast<int>(v.state), static_cast<int>(c.state));
        EXPECT_EQ(static_cast<int>(v.course), static_cast<int>(c.course));
        EXPECT_EQ(shown(v.recovery), c.recovery);
    }
}

// What the verdict says beside the state: the files' lines and reasons, the
// history the next update goes on from, the link named.
TEST(CheckVerdict, TheFactsBesideTheState) {
    auto log = std::make_unique<log::Log>();
    auto backup = std::make_unique<log::Log>();
    TargetRead read;
    read.target = "t";
    read.log = read_of(text(kLine1000), "t.log", *log);
    read.backup = read_of(text(kOlder), "t.old", *backup);
    // The log is refused, so the history is the backup's, whose newest sample is at kT - 300. At
    // kT + 60 its age is 60 + 300 = 360 seconds, as expected below.
    TargetCheck v = check_target(read, kT + 60, kStale);
    EXPECT_EQ(v.log.state, FileCheck::kFails);
    EXPECT_EQ(v.log.line, 1000);
    EXPECT_EQ(v.log.reason, "not a history row");
    EXPECT_EQ(v.backup.state, FileCheck::kLoads);
    EXPECT_TRUE(v.from_backup);
    // Every line of the backup's text but line 1.
    EXPECT_EQ(v.rows, static_cast<int>(std::count(kOlder.begin(), kOlder.end(), '\n')) - 1);
    EXPECT_TRUE(v.layout_ok);
    EXPECT_EQ(v.newest_sample, kT - 300);
    EXPECT_EQ(v.age_seconds, 360);

    // read_of leaves *log alone for an unreadable file and sets no pointer to it, so what the
    // earlier parse left there plays no part.
    read.log = read_of(unreadable(open_error(ELOOP), false, kNobodysLink), "t.log", *log);
    v = check_target(read, kT, kStale);
    // The C library's own words for ELOOP, as glibc gives them.
    EXPECT_EQ(v.log.reason, "Too many levels of symbolic links");
    // ASSERT, not EXPECT: the lines below dereference the optional, so the test must stop here if
    // it is empty.
    ASSERT_TRUE(v.link);
    EXPECT_EQ(v.link->path, "t.log");
    EXPECT_EQ(v.link->owner, "nobody");
    EXPECT_EQ(v.course_file, "t.log");

    // Read twice without the lock, the log back the second time: a warning
    // with no advice, never damage.
    read.log = read_of(text(kGood), "t.log", *log);
    read.lock = store::ReaderLock::kNotPermitted;
    // This flag alone makes the warning: the table has the same two texts, time and lock state
    // without it, and expects kOk.
    read.changed = true;
    v = check_target(read, kT, kStale);
    EXPECT_EQ(v.state, Health::kWarning);
    EXPECT_EQ(v.recovery.form, Recovery::kNone);
}

// same_files compares two verdicts, not the files on disk, so it can only tell apart what
// check_target carried over from each read.
TEST(CheckVerdict, TwoReadsAreTheSameWhenTheirFilesAre) {
    auto first_log = std::make_unique<log::Log>();
    auto later_log = std::make_unique<log::Log>();
    auto backup = std::make_unique<log::Log>();
    TargetRead read;
    read.target = "t";
    read.log = read_of(missing(), "t.log", *first_log);
    read.backup = read_of(text(kOlder), "t.old", *backup);
    // The state a reader without the lock can meet in the middle of an update: the log not there,
    // the backup in place.
    const TargetCheck between_renames = check_target(read, kT, kStale);
    EXPECT_TRUE(same_files(between_renames, check_target(read, kT, kStale)));
    // Only the log changes, from missing to loaded; the backup's read is the same object as
    // before. One file that differs must be enough.
    read.log = read_of(text(kGood), "t.log", *later_log);
    EXPECT_FALSE(same_files(between_renames, check_target(read, kT, kStale)));
}

// The limit itself still counts as young: at kStrayAgeSeconds the stray is kOk, one second later a
// warning. Whose it is does not change the state, only whether it may be removed.
TEST(CheckVerdict, AStrayIsLeftBehindOnceItIsAnHourOld) {
    const struct {
        int64_t age;
        bool ours;
        Health state;
        bool removable;
    } cases[] = {
        {kStrayAgeSeconds + 1, true, Health::kWarning, true},
        {kStrayAgeSeconds + 1, false, Health::kWarning, false},  // its owner's to remove
        {kStrayAgeSeconds, true, Health::kOk, false},            // a run may still be writing it
        {0, true, Health::kOk, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        // The owner's name is "nobody" in every row, also where `ours` is true, so `removable` has
        // to follow the flag and not the name.
        const StrayCheck s = check_stray(Stray{".korvel-abcdefghijkl", 5, c.age, c.ours, "nobody"});
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.removable, c.removable);
    }
}

}  // namespace
}  // namespace korvel
