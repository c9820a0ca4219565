// The verdict on one target, from what reading it gave. The next update's
// course comes from the loader's own rule (choose_load) and the update's own
// time-warp bound, so the check cannot drift from what a run does; the
// recovery is a list of commands on named files, which the report words and
// quotes. No command it gives follows a link another account owns.
#include "korvel/check.h"

#include <cerrno>
#include <cstring>

#include "base/saturate.h"
#include "base/system_failure.h"
#include "log/cut_log.h"
#include "log/layout.h"
#include "log/update.h"

namespace korvel {

namespace {

// A sample this far ahead of the clock is a wrong sample time, not skew.
constexpr int64_t kFutureSlack = 300;
constexpr int64_t kMaxStaleSeconds = int64_t{1} << 40;

bool parse_seconds(const std::string& word, int64_t& seconds) {
    if (word.empty() || word.size() > 13) return false;
    int64_t v = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > kMaxStaleSeconds) return false;
    seconds = v;
    return true;
}

// The failure that kept a file from being read, if one did.
const base::SystemFailure* unreadable_failure(const FileRead& read) {
    for (const log::LoadNotice& n : read.notices) {
        if (n.kind == log::LoadNotice::kUnreadable) return &n.failure;
    }
    return nullptr;
}

// A failure of the checker rather than of the file: it ran short, or the
// file is another account's and out of this one's reach.
bool checkers_own(const base::SystemFailure& f, bool this_accounts) {
    if (f.step == base::Step::kRule) return false;
    return base::is_shortage(f.error) || (f.error == EACCES && !this_accounts);
}

// One file: its notices turned into a state, a reason and a line.
FileCheck file_check(const FileRead& read, const char* missing) {
    FileCheck check;
    if (read.result.load == log::FileLoad::kLoaded) {
        check.state = FileCheck::kLoads;
        // Rows left out for want of memory: what the file holds was not all seen.
        for (const log::LoadNotice& n : read.notices) {
            if (n.kind == log::LoadNotice::kNoMemoryForRows) {
                check.state = FileCheck::kUnchecked;
                check.reason = "out of memory";
            }
        }
        return check;
    }
    check.state = FileCheck::kFails;
    for (const log::LoadNotice& n : read.notices) {
        switch (n.kind) {
            case log::LoadNotice::kBadSampleLine:
                check.line = 1;
                check.reason = "bad line 1";
                break;
            case log::LoadNotice::kNotARow:
                check.line = n.line;
                check.reason = "not a history row";
                break;
            case log::LoadNotice::kOutOfOrder:
                check.line = n.line;
                check.reason = "out of order";
                break;
            case log::LoadNotice::kUnreadable:
                check.reason = base::failure_text(n.failure);
                if (checkers_own(n.failure, read.this_accounts)) {
                    check.state = FileCheck::kUnchecked;
                }
                break;
            case log::LoadNotice::kOutOfMemory:
                check.reason = "out of memory";
                check.state = FileCheck::kUnchecked;
                break;
            default: break;
        }
    }
    if (check.reason.empty()) {
        check.state = FileCheck::kMissing;
        check.reason = missing;
    }
    return check;
}

// The store: a damaged or unreadable one is a warning, since the updates
// go on without it; one this check could not read is unchecked.
BillingCheck billing_check(const TargetRead& r) {
    BillingCheck check;
    check.file = r.bill_file;
    switch (r.bill.status) {
        case log::BillLoad::kMissing: return check;
        case log::BillLoad::kLoaded:
            check.state = BillingCheck::kLoads;
            check.counted_to = r.bill.store.counted_to;
            check.zone = r.bill.store.zone;
            return check;
        case log::BillLoad::kDamaged:
            check.state = BillingCheck::kDamaged;
            check.line = r.bill.damaged_line;
            return check;
        case log::BillLoad::kUnreadable:
            check.reason = base::failure_text(r.bill.failure);
            check.state = checkers_own(r.bill.failure, r.bill_this_accounts)
                              ? BillingCheck::kUnchecked
                              : BillingCheck::kFails;
            return check;
    }
    return check;
}

RecoveryStep mv(const std::string& from, const std::string& to) {
    return RecoveryStep{RecoveryStep::kMove, from, to, 0};
}

RecoveryStep on(RecoveryStep::Kind kind, const std::string& file) {
    return RecoveryStep{kind, file, "", 0};
}

// The command that removes a bad line, where a line is to blame.
std::optional<RecoveryStep> sed_line(const FileCheck& f, const std::string& file) {
    if (f.line <= 1) return std::nullopt;
    return RecoveryStep{RecoveryStep::kDeleteLine, file, "", f.line};
}

Recovery recovery(Recovery::Form form, std::vector<RecoveryStep> commands) {
    return Recovery{form, std::move(commands)};
}

// What the next update does with a history dated ahead of the clock, and
// how to get back to one that is not.
void future_advice(TargetCheck& c, const std::string& log, const std::string& backup,
                   bool backup_usable, bool backup_in_way) {
    c.course = Course::kTimeWarp;
    if (backup_usable) {
        c.recovery = recovery(Recovery::kRun, {mv(backup, log)});
    } else if (backup_in_way) {
        c.recovery = recovery(Recovery::kRunStartsFresh,
                              {mv(log, log + ".future"), mv(backup, backup + ".future")});
    } else {
        c.recovery = recovery(Recovery::kRunStartsFresh, {mv(log, log + ".future")});
    }
}

// How to get a file that cannot be read back in reach. A link in the way is
// moved aside, never read through, unless it is trusted and leads to a file;
// a file behind another account's link that was not found again gets no
// command at all, since any command on its name would follow that link.
void unreadable_advice(TargetCheck& c, const FileRead& read) {
    const std::string& file = read.file;
    if (read.link && !read.link->leads_to_regular_file) {
        c.link = read.link;
        c.recovery = recovery(Recovery::kRun, {mv(read.link->path, read.link->path + ".link")});
        return;
    }
    if (read.link) {
        c.recovery = recovery(Recovery::kRun, {on(RecoveryStep::kCopyLinkTarget, file)});
        return;
    }
    const base::SystemFailure* failed = unreadable_failure(read);
    if (failed != nullptr && failed->reason == base::kLinkOfAnotherAccount) return;
    if (failed != nullptr && failed->step != base::Step::kRule && failed->error == EACCES) {
        c.recovery = recovery(Recovery::kRunAsOwner, {on(RecoveryStep::kMakeReadable, file)});
        return;
    }
    c.recovery = recovery(Recovery::kRun, {mv(file, file + ".bad")});
}

// The course and recovery for what the loader's rule chose.
void advise(TargetCheck& c, const TargetRead& r, log::LoadChoice next, bool backup_future) {
    const std::string& log = r.log.file;
    const std::string& backup = r.backup.file;
    switch (next) {
        case log::LoadChoice::kLog: break;
        case log::LoadChoice::kBackup:
            if (backup_future) {
                c.course = Course::kBackupThenTimeWarp;
                c.recovery = recovery(Recovery::kRunStartsFresh, {mv(backup, backup + ".future")});
                if (r.log.result.holds_history) {
                    c.recovery.commands.push_back(mv(log, log + ".damaged"));
                }
            } else if (c.log.state == FileCheck::kMissing) {
                c.course = Course::kUsesBackup;
                c.recovery = recovery(Recovery::kRun, {mv(backup, log)});
            } else {
                c.course = Course::kBackupLosesSample;
                const std::optional<RecoveryStep> sed = sed_line(c.log, log);
                c.recovery = sed ? recovery(Recovery::kNothingToDoOrRun, {*sed})
                                 : recovery(Recovery::kNothingToDo, {});
            }
            break;
        case log::LoadChoice::kUnreadable: {
            const bool at_log = r.log.result.load == log::FileLoad::kUnreadable;
            c.course = Course::kCannotRead;
            c.course_file = at_log ? log : backup;
            unreadable_advice(c, at_log ? r.log : r.backup);
            break;
        }
        case log::LoadChoice::kCorruptBackup: {
            c.course = Course::kBackupDamagedToo;
            std::optional<RecoveryStep> sed = sed_line(c.log, log);
            if (!sed) sed = sed_line(c.backup, backup);
            const std::vector<RecoveryStep> away = {mv(log, log + ".damaged"),
                                                    mv(backup, backup + ".damaged")};
            c.recovery = sed ? recovery(Recovery::kRun, {*sed})
                             : recovery(Recovery::kRunStartsFresh, away);
            break;
        }
        case log::LoadChoice::kDamagedLog:
        case log::LoadChoice::kDamagedBackup: {
            const bool at_log = next == log::LoadChoice::kDamagedLog;
            const std::string& file = at_log ? log : backup;
            c.course = Course::kKeepsDamaged;
            c.course_file = file;
            c.recovery.form = Recovery::kFixOrStartFresh;
            if (const std::optional<RecoveryStep> sed = sed_line(at_log ? c.log : c.backup, file)) {
                c.recovery.commands.push_back(*sed);
            }
            c.recovery.commands.push_back(mv(file, file + ".damaged"));
            if (at_log && r.backup.result.holds_history) {
                c.recovery.commands.push_back(mv(backup, backup + ".damaged"));
            }
            break;
        }
        case log::LoadChoice::kFresh: c.course = Course::kStartsFresh; break;
    }
}

}  // namespace

std::optional<CheckRequest> parse_check(const std::vector<std::string>& words, std::size_t first) {
    CheckRequest request;
    std::size_t i = first;
    for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
        if (words[i] == "--json") {
            request.json = true;
        } else if (words[i] == "--stale" && i + 1 < words.size() &&
                   parse_seconds(words[i + 1], request.stale_seconds)) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    if (i >= words.size()) return std::nullopt;
    request.directory = words[i];
    request.names.assign(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end());
    return request;
}

TargetCheck check_target(const TargetRead& r, int64_t now, int64_t stale_seconds) {
    TargetCheck c;
    c.target = r.target;
    c.lock = r.lock;
    c.lock_error = r.lock_error;
    if (r.lock == store::ReaderLock::kBusy || r.lock == store::ReaderLock::kFailed) {
        c.state = r.lock == store::ReaderLock::kBusy ? Health::kBusy : Health::kUnchecked;
        c.log.state = c.backup.state = FileCheck::kNotRead;
        c.course = Course::kUnknown;
        return c;
    }
    c.log = file_check(r.log, "no log");
    c.backup = file_check(r.backup, "no backup");
    if (c.log.state == FileCheck::kUnchecked || c.backup.state == FileCheck::kUnchecked) {
        c.state = Health::kUnchecked;
        c.course = Course::kUnknown;
        return c;
    }
    c.billing = billing_check(r);
    if (c.billing.state == BillingCheck::kUnchecked) {
        c.state = Health::kUnchecked;
        c.course = Course::kUnknown;
        return c;
    }

    const log::LoadChoice next = log::choose_load(r.log.result, r.backup.result);
    const bool backup_loads = c.backup.state == FileCheck::kLoads;
    const bool backup_future =
        backup_loads && log::earliest_sample_time(*r.backup.log) > now + kFutureSlack;
    const log::Log* source = next == log::LoadChoice::kLog      ? r.log.log
                             : next == log::LoadChoice::kBackup ? r.backup.log
                                                                : nullptr;
    if (source != nullptr) {
        c.has_sample = true;
        c.from_backup = next == log::LoadChoice::kBackup;
        c.rows = source->valid_rows();
        c.layout_ok = log::has_update_layout(*source);
        c.newest_sample = log::earliest_sample_time(*source);
        c.age_seconds = base::sub_sat(now, c.newest_sample);
        c.future = c.age_seconds < -kFutureSlack;
        c.stale = c.age_seconds > stale_seconds;
    }

    // A backup that would stop a fresh start once the log is moved away.
    const bool backup_usable = backup_loads && !backup_future;
    const bool backup_in_way =
        c.backup.state != FileCheck::kMissing && !backup_usable &&
        (backup_loads || r.backup.result.holds_history ||
         r.backup.result.load == log::FileLoad::kUnreadable);
    // A log cut short beside the backup that holds what it lost: the next
    // update refuses to rotate that backup away, as the update's own rule says.
    const bool cut_short = next == log::LoadChoice::kLog && backup_loads &&
                           log::may_be_cut_short(*r.log.log, r.log.result) &&
                           log::holds_older_history(*r.backup.log, *r.log.log, r.log.result);
    if (next == log::LoadChoice::kLog && c.future) {
        future_advice(c, r.log.file, r.backup.file, backup_usable, backup_in_way);
    } else if (cut_short) {
        c.course = Course::kKeepsOlderBackup;
        c.course_file = r.backup.file;
        c.log_file = r.log.file;
        c.log_ends_mid_line = r.log.result.ends_mid_line;
        c.recovery = recovery(Recovery::kRun, {mv(r.backup.file, r.log.file)});
    } else {
        advise(c, r, next, backup_future);
    }

    if (c.log.state != FileCheck::kLoads || c.course == Course::kKeepsOlderBackup) {
        c.state = Health::kDamaged;
    } else if (c.future || c.stale || c.backup.state == FileCheck::kFails || !c.layout_ok ||
               c.billing.state == BillingCheck::kDamaged ||
               c.billing.state == BillingCheck::kFails) {
        c.state = Health::kWarning;
    }
    // What an update passes through is no damage: said, but not advised on.
    if (r.changed) {
        c.changed = true;
        c.state = Health::kWarning;
        c.course = Course::kUnknown;
        c.link.reset();
        c.recovery = Recovery{};
    }
    return c;
}

bool same_files(const TargetCheck& a, const TargetCheck& b) {
    const auto same = [](const FileCheck& x, const FileCheck& y) {
        return x.state == y.state && x.reason == y.reason && x.line == y.line;
    };
    return same(a.log, b.log) && same(a.backup, b.backup) && a.rows == b.rows &&
           a.has_sample == b.has_sample && a.newest_sample == b.newest_sample;
}

StrayCheck check_stray(const Stray& stray) {
    StrayCheck s;
    s.stray = stray;
    const bool left_behind = stray.age_seconds > kStrayAgeSeconds;
    s.state = left_behind ? Health::kWarning : Health::kOk;
    s.removable = left_behind && stray.this_accounts;
    return s;
}

}  // namespace korvel
