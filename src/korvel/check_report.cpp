// One line per target or stray, as text or as JSON, from the check's
// verdict. The words are plain sentences an operator can act on, with the
// exact command that recovers; a name another account chose is escaped in
// the words and quoted in the commands, so it can neither break a line nor
// change what a pasted command does. JSON strings carry any byte a file
// name may hold (base/json_text.h), so the line always parses.
#include "korvel/check_report.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "base/json_text.h"
#include "base/name_text.h"
#include "store/target.h"

namespace korvel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// These four are defined at the end of the file, after the public functions, in a second block of
// the same unnamed namespace. They are declared here because the functions between use them.
bool is_printable(std::string_view s);
std::string plural(int64_t n, const char* unit);
std::string duration(int64_t seconds);
std::string utc(int64_t t);

// Writes two hex digits for any byte, so 0x1b becomes \x1b and 0x09 becomes \x09. Bash reads at
// most two digits after \x, so a letter such as b that follows is not taken into the escape. The
// byte must be unsigned: a negative char would index outside kHex.
void append_hex_escape(std::string& out, unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
}

// How the words name a file: escaped for the text, as it is for JSON, whose
// strings escape for themselves.
struct Names {
    bool escaped = true;
    std::string operator()(const std::string& name) const {
        return escaped ? escaped_name(name) : name;
    }
};

std::string file_words(const char* which, const FileCheck& f) {
    switch (f.state) {
        case FileCheck::kLoads: return std::string(which) + " loads";
        case FileCheck::kMissing: return f.reason;
        case FileCheck::kUnchecked: return std::string(which) + " not checked: " + f.reason;
        case FileCheck::kFails:
        case FileCheck::kNotRead: break;
    }
    std::string words = std::string(which) + " does not load: ";
    if (f.line > 0) words += "line " + std::to_string(f.line) + ": ";
    return words + f.reason;
}

// The store's state, and how to start it again when it is damaged.
std::vector<std::string> billing_words(const BillingCheck& b, const Names& name) {
    switch (b.state) {
        case BillingCheck::kNone: return {};
        case BillingCheck::kLoads:
            // An empty zone is written as a pair of quotes, so that the sentence does not break
            // off after "months in".
            return {"billing store loads, counted to " + utc(b.counted_to) + ", months in " +
                    (b.zone.empty() ? std::string("\"\"") : name(b.zone))};
        case BillingCheck::kDamaged: {
            bool bash = false;
            // Quoted ahead of the strings below, because the label reads the flag and the order in
            // which a + expression evaluates its operands is not fixed. The name with .damaged
            // added needs bash only if this one does, since the suffix is all plain characters.
            const std::string file = shell_word(b.file, bash);
            return {"billing store does not load: line " + std::to_string(b.line) +
                        ": damaged, billing not updated",
                    std::string(bash ? "restart billing (bash): " : "restart billing: ") +
                        "mv -T -- " + file + " " + shell_word(b.file + ".damaged", bash) +
                        ", then B"};
        }
        case BillingCheck::kFails:
            return {"billing store does not load: " + b.reason + ", billing not updated"};
        case BillingCheck::kUnchecked: return {"billing store not checked: " + b.reason};
    }
    return {};
}

// An empty result means there is nothing to say of the next update, and details then leaves out
// the "next update" part altogether.
std::string course_words(const TargetCheck& c, const Names& name) {
    switch (c.course) {
        case Course::kGoesOn:
        case Course::kUnknown: return "";
        case Course::kTimeWarp: return "refuses every sample as a time warp";
        case Course::kBackupThenTimeWarp:
            return "uses the backup, then refuses every sample as a time warp";
        case Course::kUsesBackup: return "uses the backup";
        case Course::kBackupLosesSample: return "uses the backup and loses the newest sample";
        case Course::kCannotRead:
            return "refuses to run, " + name(c.course_file) + " can't be read";
        case Course::kBackupDamagedToo: return "refuses to run, the backup is damaged too";
        case Course::kKeepsDamaged:
            return "refuses to start a fresh history over " + name(c.course_file);
        case Course::kKeepsOlderBackup:
            return "refuses to replace " + name(c.course_file) + ", which holds older history than " +
                   name(c.log_file);
        case Course::kStartsFresh: return "starts a fresh history";
    }
    return "";
}

// The flag is only ever raised here, never cleared, so one flag can be passed through several
// commands and tells at the end whether any of them needs bash.
std::string command_text(const RecoveryStep& command, bool& bash) {
    const std::string file = shell_word(command.file, bash);
    switch (command.kind) {
        // With -T the destination is taken as the name itself, so a directory of that name does
        // not swallow the file. The -- ends the options.
        case RecoveryStep::kMove: return "mv -T -- " + file + " " + shell_word(command.to, bash);
        case RecoveryStep::kDeleteLine:
            return "sed -i '" + std::to_string(command.line) + "d' " + file;
        case RecoveryStep::kMakeReadable: return "chmod u+rw " + file;
        case RecoveryStep::kCopyLinkTarget:
            // The link is resolved first, and --remove-destination then unlinks it before the copy
            // is written, so a regular file takes the link's place. Without the option cp would
            // find source and destination to be the same file and refuse. The double quotes keep a
            // resolved path with spaces in one piece.
            return "cp --remove-destination \"$(readlink -f " + file + ")\" " + file;
    }
    return "";
}

// Joins the commands from index first onwards. With nothing left from there the result is empty.
std::string joined(const std::vector<RecoveryStep>& commands, std::size_t first, bool& bash) {
    std::string text;
    for (std::size_t i = first; i < commands.size(); ++i) {
        if (i > first) text += "; ";
        text += command_text(commands[i], bash);
    }
    return text;
}

// "recover: ...", marked "(bash)" when a command needs bash's quoting.
std::string recovery_words(const Recovery& r) {
    bool bash = false;
    std::string words;
    switch (r.form) {
        case Recovery::kNone: return "";
        case Recovery::kRun: words = joined(r.commands, 0, bash); break;
        case Recovery::kRunStartsFresh:
            words = joined(r.commands, 0, bash) + " (starts a fresh history)";
            break;
        case Recovery::kNothingToDo:
            words = "nothing to do, the update goes on from the backup";
            break;
        case Recovery::kNothingToDoOrRun:
            words = "nothing to do, or " + joined(r.commands, 0, bash) +
                    " to keep the newest sample";
            break;
        case Recovery::kFixOrStartFresh: {
            const bool fix = !r.commands.empty() && r.commands[0].kind == RecoveryStep::kDeleteLine;
            if (fix) words = command_text(r.commands[0], bash) + ", or ";
            words += joined(r.commands, fix ? 1 : 0, bash) + " to start a fresh history";
            break;
        }
        case Recovery::kRunAsOwner:
            words = joined(r.commands, 0, bash) + " as its owner, or chown it to this account";
            break;
    }
    // The label is chosen last, once every command has been quoted and the flag is final.
    return (bash ? "recover (bash): " : "recover: ") + words;
}

// Builds the parts that both the text and the JSON line show, in reading order. A busy or failed
// lock ends it at once, because check_target then read neither file and the other fields hold no
// findings.
std::vector<std::string> details(const TargetCheck& c, const Names& name) {
    const std::string lock_file =
        name(c.target + store::target_file(store::TargetFile::kLock).suffix);
    if (c.lock == store::ReaderLock::kBusy) return {lock_file + " held by another run"};
    if (c.lock == store::ReaderLock::kFailed) {
        return {lock_file + " not opened: " + std::strerror(c.lock_error)};
    }
    std::vector<std::string> d;
    d.push_back(file_words("log", c.log));
    d.push_back(file_words("backup", c.backup));
    for (std::string& words : billing_words(c.billing, name)) d.push_back(std::move(words));
    // The sample fields are filled only when the loader's rule chose the log or the backup, so
    // without a sample they must not be worded.
    if (c.has_sample) {
        d.push_back((c.from_backup ? "the backup's " : "") + plural(c.rows, "row") +
                    (c.layout_ok ? ", in an update's tiers" : ", not in an update's tiers"));
        if (c.log_ends_mid_line) d.push_back("the log's last line has no line feed");
        d.push_back("newest sample " + utc(c.newest_sample));
        // duration drops the sign, so the words around it must carry the direction. An age of -400
        // is past the 300 second slack and reads "in the future by 6 minutes 40 seconds"; -200 is
        // within it and reads "3 minutes 20 seconds ahead of the clock".
        if (c.future) {
            d.push_back("in the future by " + duration(c.age_seconds));
        } else if (c.age_seconds < 0) {
            d.push_back(duration(c.age_seconds) + " ahead of the clock");
        } else {
            d.push_back(duration(c.age_seconds) + " old");
        }
        if (c.stale) d.push_back("stale");
    }
    if (c.lock == store::ReaderLock::kNotPermitted) {
        d.push_back("read without the lock: this account may not open " + lock_file);
    }
    if (c.changed) d.push_back("changed while it was read: an update was running");
    if (const std::string course = course_words(c, name); !course.empty()) {
        d.push_back("next update: " + course);
    }
    if (c.link) d.push_back(name(c.link->path) + " is a link owned by " + name(c.link->owner));
    if (const std::string recover = recovery_words(c.recovery); !recover.empty()) {
        d.push_back(recover);
    }
    return d;
}

// check_stray gives kOk to a file that is still young, which a run may be writing, so no removal
// is offered. An older one gets a command only if it is this account's; otherwise its owner is
// named instead.
std::vector<std::string> stray_details(const StrayCheck& s, const Names& name) {
    std::vector<std::string> d;
    d.push_back(plural(s.stray.size, "byte") + ", " + duration(s.stray.age_seconds) + " old");
    if (s.state == Health::kOk) {
        d.push_back("may belong to a run still writing it");
    } else if (s.removable) {
        bool bash = false;
        const std::string word = shell_word(s.stray.file, bash);
        d.push_back(std::string(bash ? "remove (bash): " : "remove: ") + "rm -f -- " + word);
    } else {
        d.push_back("owned by " + name(s.stray.owner));
    }
    return d;
}

// The name comes in raw and is escaped here. The details are added as they stand, so whoever
// builds them must already have escaped or quoted the names in them.
std::string text_line(const std::string& name, const char* state,
                      const std::vector<std::string>& d) {
    std::string line = escaped_name(name) + ": " + state;
    for (const std::string& detail : d) line += "; " + detail;
    return line + "\n";
}

// Also closes the object opened by the caller and ends the line, so it must be the last thing
// written.
void json_details(std::string& out, const std::vector<std::string>& d) {
    out += ",\"details\":[";
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0) out += ',';
        base::append_json_string(out, d[i]);
    }
    out += "]}\n";
}

void json_file(std::string& out, const FileCheck& f) {
    if (f.state == FileCheck::kNotRead) {
        out += "null";
        return;
    }
    out += "{\"loads\":";
    out += f.state == FileCheck::kLoads ? "true" : "false";
    out += ",\"reason\":";
    if (f.state == FileCheck::kLoads) {
        out += "null";
    } else {
        base::append_json_string(out, f.reason);
    }
    out += ",\"line\":";
    out += f.line > 0 ? std::to_string(f.line) : "null";
    out += '}';
}

}  // namespace

const char* health_word(Health h) {
    switch (h) {
        case Health::kOk: return "ok";
        case Health::kWarning: return "warning";
        case Health::kBusy: return "busy";
        case Health::kDamaged: return "damaged";
        case Health::kUnchecked: return "unchecked";
    }
    // Reached only by a value outside the enum, which is then reported as damaged rather than ok.
    return "damaged";
}

std::string check_text_line(const TargetCheck& c) {
    return text_line(c.target, health_word(c.state), details(c, Names{true}));
}

std::string check_json_line(const TargetCheck& c) {
    std::string out = "{\"target\":";
    base::append_json_string(out, c.target);
    out += ",\"state\":\"";
    out += health_word(c.state);
    out += "\",\"log\":";
    json_file(out, c.log);
    out += ",\"backup\":";
    json_file(out, c.backup);
    // The key is left out entirely when there is no store, so a reader of the JSON must allow for
    // its absence.
    if (c.billing.state != BillingCheck::kNone) {
        const BillingCheck& b = c.billing;
        out += ",\"billing\":{\"loads\":";
        out += b.state == BillingCheck::kLoads ? "true" : "false";
        out += ",\"reason\":";
        if (b.state == BillingCheck::kLoads) {
            out += "null";
        } else {
            // billing_check gives a damaged store a line but no reason, so the word is supplied
            // here.
            base::append_json_string(out, b.state == BillingCheck::kDamaged ? "damaged" : b.reason);
        }
        out += ",\"line\":";
        out += b.state == BillingCheck::kDamaged ? std::to_string(b.line) : "null";
        out += ",\"counted\":";
        out += b.state == BillingCheck::kLoads ? std::to_string(b.counted_to) : "null";
        out += ",\"zone\":";
        if (b.state == BillingCheck::kLoads) {
            base::append_json_string(out, b.zone);
        } else {
            out += "null";
        }
        out += '}';
    }
    out += ",\"rows\":" + std::to_string(c.rows);
    out += ",\"layout_ok\":";
    out += c.layout_ok ? "true" : "false";
    out += ",\"newest_sample\":";
    out += c.has_sample ? std::to_string(c.newest_sample) : "null";
    out += ",\"age_seconds\":";
    out += c.has_sample ? std::to_string(c.age_seconds) : "null";
    // Names go in raw, since append_json_string escapes them and a second escaping would show.
    // Commands are still quoted for the shell, so the decoded string can be pasted.
    json_details(out, details(c, Names{false}));
    return out;
}

// The state word is "stray" whatever the verdict; only the details tell a young file from one left
// behind.
std::string stray_text_line(const StrayCheck& s) {
    return text_line(s.stray.file, "stray", stray_details(s, Names{true}));
}

std::string stray_json_line(const StrayCheck& s) {
    std::string out = "{\"stray\":";
    base::append_json_string(out, s.stray.file);
    out += ",\"state\":\"stray\",\"size\":" + std::to_string(s.stray.size);
    out += ",\"age_seconds\":" + std::to_string(s.stray.age_seconds);
    json_details(out, stray_details(s, Names{false}));
    return out;
}

std::string escaped_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    base::append_name_text(out, name, base::NameEscapes::kControls);
    return out;
}

// Uses the lightest quoting that will do: bare, then single quotes, then bash's $'...'. The flag
// is raised only for the last and otherwise left as it was, so callers must start it at false.
std::string shell_word(const std::string& file, bool& bash) {
    // Characters the shell takes literally in an argument. The tilde is not among them, since the
    // shell expands it at the start of a word.
    constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+,/:=@%^-";
    // A name such as -x.log becomes ./-x.log, which is the same file but cannot be read as an
    // option.
    const std::string name = file.starts_with('-') ? "./" + file : file;
    if (name.find_first_not_of(kPlain) == std::string::npos) return name;
    if (is_printable(name)) {
        std::string quoted = "'";
        for (const char c : name) {
            if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
                // one added, and a new one opened: it's becomes 'it'\''s'.
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        return quoted + "'";
    }
    // Every byte the text would escape is written as an escape here too.
    bash = true;
    std::string quoted = "$'";
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        // Tested before shown_as_itself, because a bare backslash would start an escape and a bare
        // quote would end the word.
        if (b == '\\' || b == '\'') {
            quoted += '\\';
            quoted += static_cast<char>(b);
        } else if (const std::size_t n = base::shown_as_itself(name, i)) {
            // Copies all n bytes of the character at once and steps past them, so the single step
            // at the end of the loop must be skipped.
            quoted.append(name, i, n);
            i += n;
            continue;
        } else {
            append_hex_escape(quoted, b);
        }
        ++i;
    }
    return quoted + "'";
}

namespace {

// Steps by whole characters, not bytes. An empty string counts as printable.
bool is_printable(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = base::shown_as_itself(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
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
    // Ordered from largest to smallest, as the loop needs. A year is a flat 365 days, with no leap
    // days.
    constexpr Unit kUnits[] = {
        {"year", 365 * 86400}, {"day", 86400}, {"hour", 3600}, {"minute", 60}, {"second", 1}};
    // Negated as unsigned, because the lowest int64_t has no positive counterpart and a saturated
    // age can reach it.
    const uint64_t total =
        seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    uint64_t rest = total;
    std::string words;
    int used = 0;
    for (const Unit& u : kUnits) {
        const uint64_t n = rest / static_cast<uint64_t>(u.seconds);
        rest %= static_cast<uint64_t>(u.seconds);
        // Leading zero units are skipped, but once one has been used a zero counts towards the
        // two. For 259500 seconds that is 3 days, then 0 hours, and the remaining 5 minutes are
        // dropped: "3 days".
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
    // The comparison catches a time_t too narrow for the value, and gmtime_r returns null when the
    // year does not fit its field. Either way the plain seconds are given instead.
    if (static_cast<int64_t>(when) == t && ::gmtime_r(&when, &tm) != nullptr &&
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0) {
        return text;
    }
    return "@" + std::to_string(t);
}

}  // namespace

}  // namespace korvel
