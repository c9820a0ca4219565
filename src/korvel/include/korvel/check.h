// The health check of a directory's logs: for each target, whether its log
// and backup load, what the next update would make of them and how to
// recover. The verdict is a pure function of what reading the target gave,
// so it runs alone in a test; reading is check_run's, the words the report's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/billing_file.h"
#include "log/history.h"
#include "log/load.h"
#include "store/lock.h"

namespace korvel {

constexpr int64_t kDefaultStaleSeconds = 3600;

struct CheckRequest {
    bool json = false;
    int64_t stale_seconds = kDefaultStaleSeconds;
    std::string directory;
    std::vector<std::string> names;  // none: every target in the directory
};

// The words after "--check" (words[first] on); nothing for a usage error.
std::optional<CheckRequest> parse_check(const std::vector<std::string>& words, std::size_t first);

// A link met on the way to a file, as a shell reaches it from the checked
// directory, and the account that owns it.
struct LinkFact {
    std::string path;
    std::string owner;  // an account name, else "uid N"
    bool trusted = false;  // root's or this account's
    // Trusted, at the file's own name, and leading through trusted links
    // only to a regular file.
    bool leads_to_regular_file = false;
};

// What reading one of a target's two files gave.
struct FileRead {
    std::string file;  // <base>.log or <base>.old
    log::FileResult result;
    std::vector<log::LoadNotice> notices;
    const log::Log* log = nullptr;  // the rows it loaded; null when it did not load
    // When it could not be read: what stands at its name is this account's,
    // and a link that is why: the first of another account's at the name or
    // on the way to it, else a trusted one at the name itself.
    bool this_accounts = false;
    std::optional<LinkFact> link;
};

// What reading one target gave: its lock, and its files unless the lock
// was busy or could not be opened.
struct TargetRead {
    std::string target;
    store::ReaderLock::Status lock = store::ReaderLock::kNone;
    int lock_error = 0;  // kFailed
    FileRead log;
    FileRead backup;
    std::string bill_file;  // <base>.bill
    log::BillLoad bill;     // kMissing: the target keeps no billing store
    bool bill_this_accounts = false;  // kUnreadable: what stands at its name is this account's
    bool changed = false;  // read twice without the lock, and the two differed
};

// What the check found of one of the files.
struct FileCheck {
    enum State {
        kLoads,
        kMissing,
        kFails,
        kUnchecked,  // the checker's own failure, or another account's file out of its reach
        kNotRead,    // the target was busy
    } state = kMissing;
    std::string reason;  // kMissing, kFails, kUnchecked: why, in the loader's words
    int64_t line = 0;    // kFails: the line it failed at; 0 for none
};

// In order of worth: a check's status is its worst target's.
enum class Health { kOk, kWarning, kBusy, kDamaged, kUnchecked };

// What the next update does with the target's files.
enum class Course {
    kGoesOn,               // nothing worth saying: it goes on from the log
    kTimeWarp,             // refuses every sample as a time warp
    kBackupThenTimeWarp,   // uses the backup, then refuses every sample
    kUsesBackup,           // uses the backup (the log is missing)
    kBackupLosesSample,    // uses the backup and loses the log's newest sample
    kCannotRead,           // refuses to run: `file` can't be read
    kBackupDamagedToo,     // refuses to run: the backup is damaged too
    kKeepsDamaged,         // refuses to start a fresh history over `file`
    kKeepsOlderBackup,     // refuses to replace the backup, which holds older history
                           // than the log (cut short)
    kStartsFresh,          // starts a fresh history
    kUnknown,              // not said: the target was not checked
};

// One command of a recovery, on one of the target's files or a link.
struct RecoveryStep {
    enum Kind {
        kMove,            // mv -T -- file to
        kDeleteLine,      // sed -i 'Nd' file
        kMakeReadable,    // chmod u+rw file
        kCopyLinkTarget,  // the file a trusted link leads to, copied over the link
    } kind = kMove;
    std::string file;
    std::string to;    // kMove
    int64_t line = 0;  // kDeleteLine
};

struct Recovery {
    enum Form {
        kNone,                 // nothing to advise
        kRun,                  // the commands, one after another
        kRunStartsFresh,       // the commands, which start a fresh history
        kNothingToDo,          // the update goes on from the backup
        kNothingToDoOrRun,     // or the command keeps the newest sample
        kFixOrStartFresh,      // a line removed (when the first command is one), or the
                               // rest moved away to start a fresh history
        kRunAsOwner,           // the command as the file's owner, or a chown
    } form = kNone;
    std::vector<RecoveryStep> commands;
};

// What the check found of the billing store, kept only by targets that have one.
struct BillingCheck {
    enum State {
        kNone,       // the target keeps none
        kLoads,
        kDamaged,    // `line` is damaged: the updates leave the store as it is
        kFails,      // something is there that cannot be read (`reason`)
        kUnchecked,  // the checker's own failure, or another account's file out of its reach
    } state = kNone;
    std::string file;
    std::string reason;       // kFails, kUnchecked
    int64_t line = 0;         // kDamaged
    int64_t counted_to = 0;   // kLoads: the end of the newest interval counted
    std::string zone;         // kLoads: the zone its months are reckoned in
};

struct TargetCheck {
    std::string target;
    Health state = Health::kOk;
    FileCheck log;
    FileCheck backup;
    BillingCheck billing;
    int rows = 0;            // of the history the next update goes on from
    bool layout_ok = false;  // those rows are in an update's tiers
    bool has_sample = false; // some file loads, so the next five mean something
    bool from_backup = false;  // the rows and sample are the backup's
    int64_t newest_sample = 0;
    int64_t age_seconds = 0;  // negative when the sample lies ahead of the clock
    bool future = false;      // further ahead than clock skew explains
    bool stale = false;
    store::ReaderLock::Status lock = store::ReaderLock::kNone;
    int lock_error = 0;
    bool changed = false;     // changed between two reads: an update ran
    Course course = Course::kGoesOn;
    std::string course_file;  // kCannotRead, kKeepsDamaged, kKeepsOlderBackup (the backup)
    std::string log_file;     // kKeepsOlderBackup: the log it holds older history than
    bool log_ends_mid_line = false;  // kKeepsOlderBackup: the log's last line has no line feed
    std::optional<LinkFact> link;  // named before the recovery, which moves it aside
    Recovery recovery;
};

// The verdict on one target read at the clock `now`.
TargetCheck check_target(const TargetRead& read, int64_t now, int64_t stale_seconds);

// Whether two verdicts found the same files: a target read twice without its
// lock changed between the reads when they did not.
bool same_files(const TargetCheck& a, const TargetCheck& b);

// A temporary file a killed run left in a checked directory.
struct Stray {
    std::string file;  // as the shell reaches it from the checked directory
    int64_t size = 0;
    int64_t age_seconds = 0;
    bool this_accounts = false;
    std::string owner;  // as LinkFact's
};

// Younger than this, a stray may be a run's that is still writing it.
constexpr int64_t kStrayAgeSeconds = 3600;

struct StrayCheck {
    Stray stray;
    Health state = Health::kOk;  // kWarning once old enough to be left behind
    bool removable = false;      // this account's and old enough: the report gives the rm
};

StrayCheck check_stray(const Stray& stray);

}  // namespace korvel
