// Each file is read once, through the loader itself, and the next update's
// course comes from the loader's own rule (choose_load) on those results, so
// the check cannot drift from what a run does. The words it gives are plain
// sentences an operator can act on, with the exact command that recovers.
#include "korvel/check.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/saturate.h"
#include "korvel/lock.h"
#include "korvel/report.h"
#include "log/layout.h"
#include "log/load.h"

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

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// Forgets the last target's history: a file that is missing loads nothing
// and must not show it.
void reset(log::Log& log) {
    log.clear();
    log.set_newest_sample(log::RawSample{});
}

// One file: loaded into `log`, its notices turned into a reason and line.
log::FileResult check_file(log::Log& log, const std::string& file, FileCheck& check,
                           const char* missing) {
    std::vector<log::LoadNotice> notices;
    reset(log);
    const log::FileResult result = log::load_file_result(log, file, notices);
    check = FileCheck{};
    if (result.load == log::FileLoad::kLoaded) {
        check.state = FileCheck::kLoads;
        return result;
    }
    check.state = FileCheck::kFails;
    for (const log::LoadNotice& n : notices) {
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
                break;
            case log::LoadNotice::kOutOfMemory: check.reason = "out of memory"; break;
            default: break;
        }
    }
    if (check.reason.empty()) {
        check.state = FileCheck::kMissing;
        check.reason = missing;
    }
    return result;
}

std::string plural(int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// The two largest units of a span: "3 days 4 hours", "5 minutes".
std::string duration(int64_t seconds) {
    struct Unit {
        const char* name;
        int64_t seconds;
    };
    constexpr Unit kUnits[] = {
        {"year", 365 * 86400}, {"day", 86400}, {"hour", 3600}, {"minute", 60}, {"second", 1}};
    const uint64_t total =
        seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    uint64_t rest = total;
    std::string words;
    int used = 0;
    for (const Unit& u : kUnits) {
        const uint64_t n = rest / static_cast<uint64_t>(u.seconds);
        rest %= static_cast<uint64_t>(u.seconds);
        if (n == 0 && used == 0) continue;
        if (n != 0) {
            if (!words.empty()) words += ' ';
            words += plural(static_cast<int64_t>(n), u.name);
        }
        if (++used == 2) break;
    }
    return words.empty() ? "0 seconds" : words;
}

// ISO 8601 in UTC; a time no calendar holds is given in seconds.
std::string utc(int64_t t) {
    const auto when = static_cast<std::time_t>(t);
    std::tm tm{};
    char text[64];
    if (static_cast<int64_t>(when) == t && ::gmtime_r(&when, &tm) != nullptr &&
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0) {
        return text;
    }
    return "@" + std::to_string(t);
}

std::string file_words(const char* which, const FileCheck& f) {
    if (f.state == FileCheck::kLoads) return std::string(which) + " loads";
    if (f.state == FileCheck::kMissing) return f.reason;
    std::string words = std::string(which) + " does not load: ";
    if (f.line > 0) words += "line " + std::to_string(f.line) + ": ";
    return words + f.reason;
}

// A file name as one word of a shell command: as it is when it holds only
// characters no shell gives a meaning, else quoted, since a name another
// account chose becomes part of a command an operator may paste.
// One that begins with "-" is given a "./", so no command takes it for an
// option.
std::string shell_word(const std::string& file) {
    constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+,/:=@%^-";
    const std::string name = file.starts_with('-') ? "./" + file : file;
    if (name.find_first_not_of(kPlain) == std::string::npos) return name;
    std::string quoted = "'";
    for (const char c : name) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string mv(const std::string& from, const std::string& to) {
    return "mv " + shell_word(from) + " " + shell_word(to);
}

// The command that removes a bad line, where a line is to blame.
std::string sed_line(const FileCheck& f, const std::string& file) {
    if (f.line <= 1) return "";
    return "sed -i '" + std::to_string(f.line) + "d' " + shell_word(file);
}

// The newest time the update compares a sample with.
int64_t newest_time(const log::Log& log) {
    return std::max(log.newest_sample().time, log.row(0).time);
}

struct Files {
    std::string log;
    std::string backup;
};

// What the next update does with a history dated ahead of the clock, and
// how to get back to one that is not.
void future_advice(const Files& f, bool backup_usable, bool backup_in_way,
                   std::vector<std::string>& details) {
    details.push_back("next update: refuses every sample as a time warp");
    if (backup_usable) {
        details.push_back("recover: " + mv(f.backup, f.log));
    } else if (backup_in_way) {
        details.push_back("recover: " + mv(f.log, f.log + ".future") + "; " +
                          mv(f.backup, f.backup + ".future") + " (starts a fresh history)");
    } else {
        details.push_back("recover: " + mv(f.log, f.log + ".future") + " (starts a fresh history)");
    }
}

// How to get a file that cannot be read back in reach.
std::string unreadable_advice(const FileCheck& f, const std::string& file) {
    if (f.reason == std::strerror(EACCES)) {
        return "recover: chmod u+rw " + shell_word(file) +
               " as its owner, or chown it to this account";
    }
    if (f.reason == std::strerror(ELOOP)) {
        return "recover: cp --remove-destination \"$(readlink -f " + shell_word(file) + ")\" " +
               shell_word(file);
    }
    return "recover: " + mv(file, file + ".bad");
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

TargetCheck check_target(const std::string& base, int64_t now, int64_t stale_seconds,
                         bool unlocked, CheckScratch& scratch) {
    TargetCheck c;
    c.target = base;
    const Files f{base + ".log", base + ".old"};
    const log::FileResult log_result = check_file(scratch.log, f.log, c.log, "no log");
    const log::FileResult backup_result =
        check_file(scratch.backup, f.backup, c.backup, "no backup");
    const log::LoadChoice next = log::choose_load(log_result, backup_result);
    std::vector<std::string>& d = c.details;
    d.push_back(file_words("log", c.log));
    d.push_back(file_words("backup", c.backup));

    const bool backup_loads = c.backup.state == FileCheck::kLoads;
    const bool backup_future = backup_loads && newest_time(scratch.backup) > now + kFutureSlack;
    const log::Log* source = next == log::LoadChoice::kLog      ? &scratch.log
                             : next == log::LoadChoice::kBackup ? &scratch.backup
                                                                : nullptr;
    bool future = false;
    bool stale = false;
    if (source != nullptr) {
        c.has_sample = true;
        c.rows = source->valid_rows();
        c.layout_ok = log::has_update_layout(*source);
        c.newest_sample = newest_time(*source);
        c.age_seconds = base::sub_sat(now, c.newest_sample);
        future = c.age_seconds < -kFutureSlack;
        stale = c.age_seconds > stale_seconds;
        const std::string whose = source == &scratch.backup ? "the backup's " : "";
        d.push_back(whose + plural(c.rows, "row") +
                    (c.layout_ok ? ", in an update's tiers" : ", not in an update's tiers"));
        d.push_back("newest sample " + utc(c.newest_sample));
        if (future) {
            d.push_back("in the future by " + duration(c.age_seconds));
        } else if (c.age_seconds < 0) {
            d.push_back(duration(c.age_seconds) + " ahead of the clock");
        } else {
            d.push_back(duration(c.age_seconds) + " old");
        }
        if (stale) d.push_back("stale");
    }
    if (unlocked) d.push_back("read without the lock: " + base + ".lock stayed busy");

    const bool log_loads = c.log.state == FileCheck::kLoads;
    const bool backup_fails = c.backup.state == FileCheck::kFails;
    // A backup that would stop a fresh start once the log is moved away.
    const bool backup_in_way =
        c.backup.state != FileCheck::kMissing && !(backup_loads && !backup_future) &&
        (backup_loads || backup_result.holds_history ||
         backup_result.load == log::FileLoad::kUnreadable);
    const bool backup_usable = backup_loads && !backup_future;

    switch (next) {
        case log::LoadChoice::kLog:
            if (future) future_advice(f, backup_usable, backup_in_way, d);
            break;
        case log::LoadChoice::kBackup:
            if (backup_future) {
                d.push_back("next update: uses the backup, then refuses every sample as a time "
                            "warp");
                std::string recover = "recover: " + mv(f.backup, f.backup + ".future");
                if (log_result.holds_history) recover += "; " + mv(f.log, f.log + ".damaged");
                d.push_back(recover + " (starts a fresh history)");
            } else if (c.log.state == FileCheck::kMissing) {
                d.push_back("next update: uses the backup");
                d.push_back("recover: " + mv(f.backup, f.log));
            } else {
                d.push_back("next update: uses the backup and loses the newest sample");
                const std::string sed = sed_line(c.log, f.log);
                d.push_back(sed.empty() ? "recover: nothing to do, the update goes on from the "
                                          "backup"
                                        : "recover: nothing to do, or " + sed +
                                              " to keep the newest sample");
            }
            break;
        case log::LoadChoice::kUnreadable: {
            const bool at_log = log_result.load == log::FileLoad::kUnreadable;
            const std::string& file = at_log ? f.log : f.backup;
            d.push_back("next update: refuses to run, " + file + " can't be read");
            d.push_back(unreadable_advice(at_log ? c.log : c.backup, file));
            break;
        }
        case log::LoadChoice::kCorruptBackup: {
            d.push_back("next update: refuses to run, the backup is damaged too");
            std::string sed = sed_line(c.log, f.log);
            if (sed.empty()) sed = sed_line(c.backup, f.backup);
            d.push_back(sed.empty() ? "recover: " + mv(f.log, f.log + ".damaged") + "; " +
                                          mv(f.backup, f.backup + ".damaged") +
                                          " (starts a fresh history)"
                                    : "recover: " + sed);
            break;
        }
        case log::LoadChoice::kDamagedLog:
        case log::LoadChoice::kDamagedBackup: {
            const bool at_log = next == log::LoadChoice::kDamagedLog;
            const std::string& file = at_log ? f.log : f.backup;
            d.push_back("next update: refuses to start a fresh history over " + file);
            const std::string sed = sed_line(at_log ? c.log : c.backup, file);
            std::string away = mv(file, file + ".damaged");
            if (at_log && backup_result.holds_history) {
                away += "; " + mv(f.backup, f.backup + ".damaged");
            }
            d.push_back("recover: " + (sed.empty() ? "" : sed + ", or ") + away +
                        " to start a fresh history");
            break;
        }
        case log::LoadChoice::kFresh:
            d.push_back("next update: starts a fresh history");
            break;
    }

    if (!log_loads) {
        c.state = Health::kDamaged;
    } else if (future || stale || backup_fails || !c.layout_ok || unlocked) {
        c.state = Health::kWarning;
    }
    return c;
}

std::optional<std::vector<std::string>> list_targets(int& error) {
    DIR* dir = ::opendir(".");
    if (dir == nullptr) {
        error = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (ends_with(name, ".log") || ends_with(name, ".old")) {
            names.push_back(name.substr(0, name.size() - 4));
        }
        errno = 0;
    }
    error = errno;
    ::closedir(dir);
    if (error != 0) return std::nullopt;
    // std::string orders by unsigned bytes: byte order.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

int run_check(const std::vector<std::string>& words) {
    const std::string program = words.empty() ? std::string("korvel") : words[0];
    const std::optional<CheckRequest> request = parse_check(words, 2);
    if (!request) return report_usage(program);
    if (::chdir(request->directory.c_str()) != 0) {
        return report_chdir_failure(request->directory);
    }
    std::vector<std::string> names = request->names;
    if (names.empty()) {
        int error = 0;
        std::optional<std::vector<std::string>> found = list_targets(error);
        if (!found) return report_unreadable_directory(program, request->directory, error);
        names = std::move(*found);
    }
    const auto timeout = lock_timeout(std::getenv("KORVEL_LOCK_TIMEOUT"));
    const auto now = static_cast<int64_t>(std::time(nullptr));
    CheckScratch scratch;
    Health worst = Health::kOk;
    for (const std::string& name : names) {
        TargetCheck c;
        {
            // Held for the reading alone, not while the line is written.
            const ReaderLock lock = lock_existing(name + ".lock", timeout);
            c = check_target(name, now, request->stale_seconds, lock.timed_out, scratch);
        }
        worst = std::max(worst, c.state);
        report_check_target(c, request->json);
    }
    return report_check_finished(program, worst);
}

}  // namespace korvel
