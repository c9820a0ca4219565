// korvel --check through the binary over a directory holding one target of
// every kind: the state and details of each, the exit status, the JSON as
// jq and Python read it, usage errors, and that the check leaves every
// entry of the directory exactly as it was. Then what another account can
// make of a check: planted names and links, locks held or out of reach,
// strays, and the checker's own failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli_shell.h"
#include "korvel_run.h"
#include "sanitizer.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

const int64_t kNow = static_cast<int64_t>(std::time(nullptr));

// Two updates through the binary, the second at `time`: a log and a backup
// as the tool writes them.
void updated_twice(const TempDir& dir, const std::string& name, int64_t time) {
    for (const int64_t t : {time - 300, time}) {
        const std::string counter = std::to_string(t % 100000 * 1000);
        run_korvel({dir.path, name, std::to_string(t), "u", counter, counter, "100000000"});
    }
}

std::string replace_line(std::string text, int n, const std::string& with) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, with);
}

std::string line_of(const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

// One target of every kind, checked as nobody when the tests run as root:
// an unreadable log of the checking account's own, and (as root) one of
// another account's, which this account cannot check.
void fill(const TempDir& dir) {
    updated_twice(dir, "Good", kNow);  // upper case: byte order puts it first
    updated_twice(dir, "good", kNow);
    const std::string log = read_file(dir.file("good.log"));
    const std::string old = read_file(dir.file("good.old"));

    write_file(dir.file("dmg.log"), replace_line(log, 1000, "garbage"));
    write_file(dir.file("dmgb.log"), replace_line(log, 1000, "garbage"));
    write_file(dir.file("dmgb.old"), old);
    write_file(dir.file("disorder.log"),
               replace_line(replace_line(log, 10, line_of(log, 11)), 11, line_of(log, 10)));
    write_file(dir.file("link-target"), log);
    fs::create_symlink("link-target", dir.file("link.log"));
    write_file(dir.file("oldonly.old"), old);
    const std::string t = std::to_string(kNow);
    write_file(dir.file("odd.log"), t + " 1 2\n" + t + " 1 2 1 2\n" + std::to_string(kNow - 60) +
                                        " 1 2 1 2\n");
    updated_twice(dir, "stale", kNow - 7200);
    updated_twice(dir, "fut", kNow);
    run_korvel({dir.path, "fut", std::to_string(kNow * 1000), "u", "1", "1", "100000000"});
    write_file(dir.file("unread.log"), log);
    if (running_as_root()) write_file(dir.file("theirs.log"), log);

    ::chmod(dir.path.c_str(), 0755);
    if (running_as_root()) {
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(::chown(dir.file("theirs.log").c_str(), 0, 0), 0);
        ::chmod(dir.file("theirs.log").c_str(), 0600);
    }
    ::chmod(dir.file("unread.log").c_str(), 0);
}

Result check(const TempDir& dir, const std::string& words) {
    return shell(dir.path, "exec \"$KORVEL\" --check " + words, true);
}

// A JSON line's fields as jq reads them.
std::map<std::string, std::string> json_fields(const std::string& json_lines) {
    const TempDir scratch;
    write_file(scratch.file("in"), json_lines);
    const Result r = shell(scratch.path,
                           "jq -r '[.target, .state, .log.loads, .log.reason, .log.line, "
                           ".backup.loads, .backup.reason, .backup.line, .layout_ok, "
                           "(.rows > 2500), (.newest_sample|type), (.age_seconds|type), "
                           "(.details|join(\"; \"))] | map(tostring) | join(\"|\")' in");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> by_target;
    for (const std::string& line : lines_of(r.out)) {
        by_target[line.substr(0, line.find('|'))] = line.substr(line.find('|') + 1);
    }
    return by_target;
}

struct Kind {
    const char* target;
    const char* state;
    bool root_only;  // needs a second account
    // state|log loads|reason|line|backup loads|reason|line|layout_ok|rows > 2500|
    // newest_sample type|age_seconds type, as jq gives them
    std::string fields;
    std::vector<std::string> details;  // each found among the details
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"Good", "ok", false, "ok|true|null|null|true|null|null|true|true|number|number",
         {"log loads", "backup loads", "rows, in an update's tiers"}},
        {"disorder", "damaged", false,
         "damaged|false|out of order|11|false|no backup|null|false|false|null|null",
         {"log does not load: line 11: out of order",
          "next update: refuses to start a fresh history over disorder.log",
          "recover: sed -i '11d' disorder.log, or mv -T -- disorder.log disorder.log.damaged"}},
        {"dmg", "damaged", false,
         "damaged|false|not a history row|1000|false|no backup|null|false|false|null|null",
         {"log does not load: line 1000: not a history row", "no backup",
          "recover: sed -i '1000d' dmg.log, or mv -T -- dmg.log dmg.log.damaged to start a "
          "fresh history"}},
        {"dmgb", "damaged", false,
         "damaged|false|not a history row|1000|true|null|null|true|true|number|number",
         {"next update: uses the backup and loses the newest sample"}},
        {"fut", "warning", false, "warning|true|null|null|true|null|null|true|true|number|number",
         {"in the future by ", "next update: refuses every sample as a time warp",
          "recover: mv -T -- fut.old fut.log"}},
        {"good", "ok", false, "ok|true|null|null|true|null|null|true|true|number|number", {}},
        {"odd", "warning", false,
         "warning|true|null|null|false|no backup|null|false|false|number|number",
         {"2 rows, not in an update's tiers"}},
        {"oldonly", "damaged", false,
         "damaged|false|no log|null|true|null|null|true|true|number|number",
         {"no log", "next update: uses the backup", "recover: mv -T -- oldonly.old oldonly.log"}},
        {"stale", "warning", false, "warning|true|null|null|true|null|null|true|true|number|number",
         {"stale", "2 hours old"}},
        {"theirs", "unchecked", true,
         "unchecked|false|Permission denied|null|false|no backup|null|false|false|null|null",
         {"log not checked: Permission denied; no backup"}},
        {"unread", "damaged", false,
         "damaged|false|Permission denied|null|false|no backup|null|false|false|null|null",
         {"next update: refuses to run, unread.log can't be read",
          "recover: chmod u+rw unread.log as its owner, or chown it to this account"}},
    };
    return k;
}

TEST(Check, EachKindOfTargetInADirectory) {
    TempDir dir;
    fill(dir);

    const Result text = check(dir, sh_word(dir.path));
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "");
    std::vector<std::string> names;
    for (const std::string& line : lines_of(text.out)) names.push_back(line.substr(0, line.find(':')));
    std::vector<std::string> expected = {"Good", "disorder", "dmg", "dmgb", "fut", "good",
                                         "link", "odd", "oldonly", "stale", "theirs", "unread"};
    if (!running_as_root()) std::erase(expected, "theirs");
    EXPECT_EQ(names, expected);
    EXPECT_NE(text.out.find("\ndmg: damaged; log does not load: line 1000: not a history row; "
                            "no backup; next update: refuses to start a fresh history over "
                            "dmg.log; recover: sed -i '1000d' dmg.log, or mv -T -- dmg.log "
                            "dmg.log.damaged to start a fresh history\n"),
              std::string::npos)
        << text.out;

    const Result json = check(dir, "--json " + sh_word(dir.path));
    EXPECT_EQ(json.status, 1);
    const auto fields = json_fields(json.out);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.target);
        if (k.root_only && !running_as_root()) continue;
        ASSERT_EQ(fields.count(k.target), 1u) << json.out;
        const std::string& got = fields.at(k.target);
        EXPECT_EQ(got.substr(0, got.rfind('|')), k.fields);
        for (const std::string& d : k.details) EXPECT_NE(got.find(d), std::string::npos) << got;
        EXPECT_NE(text.out.find(std::string(k.target) + ": " + k.state + "; "), std::string::npos);
    }

    // The link, the checking account's own: refused as the loader refuses
    // it, never read through, and what it leads to is copied in its place.
    ASSERT_EQ(fields.count("link"), 1u);
    EXPECT_EQ(fields.at("link").substr(0, fields.at("link").find("|null|")),
              "damaged|false|Too many levels of symbolic links");
    EXPECT_NE(fields.at("link").find("; recover: cp --remove-destination \"$(readlink -f "
                                     "link.log)\" link.log"),
              std::string::npos);
}

// The billing store within the target's line: said only for a target that
// keeps one, a damaged one or one in the way a warning, with its line and the
// way to start billing again.
TEST(Check, TheBillingStoreInTheTargetsLine) {
    TempDir dir;
    for (const char* name : {"plain", "kept", "dmg", "fifo"}) updated_twice(dir, name, kNow);
    for (const char* name : {"kept", "dmg"}) {
        ASSERT_EQ(run_korvel({dir.path, name, std::to_string(kNow), "B"}).status, 0);
    }
    write_file(dir.file("dmg.bill"), "korvel-bill 1\nzone UTC\nstart 0\ncounted x\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo.bill").c_str(), 0644), 0);
    ::chmod(dir.path.c_str(), 0755);
    if (running_as_root()) {
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
    }
    const time_t first = (kNow + 299) / 300 * 300;
    const std::string counted = std::to_string(first);
    std::tm tm{};
    char utc[32];
    std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%SZ", ::gmtime_r(&first, &tm));
    const struct {
        const char* target;
        int status;
        std::string text;  // the text line, from the state to the rows
        std::string json;  // the billing object, as jq -c shows it
    } cases[] = {
        {"plain", 0, "ok; log loads; backup loads; 25", "null"},
        {"kept", 0,
         "ok; log loads; backup loads; billing store loads, counted to " + std::string(utc) +
             ", months in UTC; 25",
         "{\"loads\":true,\"reason\":null,\"line\":null,\"counted\":" + counted +
             ",\"zone\":\"UTC\"}"},
        {"dmg", 2, "warning; log loads; backup loads; billing store does not load: line 4: damaged, "
                   "billing not updated; restart billing: mv -T -- dmg.bill dmg.bill.damaged, then B; "
                   "25",
         "{\"loads\":false,\"reason\":\"damaged\",\"line\":4,\"counted\":null,\"zone\":null}"},
        {"fifo", 2, "warning; log loads; backup loads; billing store does not load: not a regular "
                    "file, billing not updated; 25",
         "{\"loads\":false,\"reason\":\"not a regular file\",\"line\":null,\"counted\":null,"
         "\"zone\":null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Result text = check(dir, sh_word(dir.path) + " " + c.target);
        EXPECT_EQ(text.status, c.status) << text.out;
        EXPECT_EQ(text.out.rfind(std::string(c.target) + ": " + c.text, 0), 0u) << text.out;
        const Result json = shell(dir.path, "\"$KORVEL\" --check --json . " + std::string(c.target) +
                                                " | jq -c .billing", true);
        EXPECT_EQ(json.out, c.json + "\n") << json.err;
    }
}

TEST(Check, NamedTargetsInTheirOrderAndTheStatusOfTheWorst) {
    TempDir dir;
    fill(dir);
    const struct {
        const char* names;
        std::vector<std::string> lines;
        int status;
    } cases[] = {
        {"good Good", {"good: ok", "Good: ok"}, 0},
        {"good stale", {"good: ok", "stale: warning"}, 2},
        {"stale good neither", {"stale: warning", "good: ok", "neither: damaged"}, 1},
        {"neither", {"neither: damaged"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        const Result r = check(dir, sh_word(dir.path) + " " + c.names);
        EXPECT_EQ(r.status, c.status);
        std::vector<std::string> heads;
        for (const std::string& line : lines_of(r.out)) heads.push_back(line.substr(0, line.find(';')));
        EXPECT_EQ(heads, c.lines);
    }
    EXPECT_EQ(check(dir, sh_word(dir.path) + " neither").out,
              "neither: damaged; no log; no backup; next update: starts a fresh history\n");
}

TEST(Check, StaleTakesItsLimitFromTheCommandLine) {
    TempDir dir;
    fill(dir);
    const struct {
        const char* options;
        int status;
    } cases[] = {{"--stale 7300", 0}, {"--stale 7100", 2}, {"--json --stale 100000", 0},
                 {"--stale 0", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(check(dir, std::string(c.options) + " " + sh_word(dir.path) + " stale").status,
                  c.status);
    }
}

TEST(Check, JsonParsesWithPythonAndJqWithExactlyItsKeys) {
    TempDir dir;
    fill(dir);
    const std::string run = "\"$KORVEL\" --check --json " + sh_word(dir.path);
    const Result python = shell(dir.path, run + " | python3 -m json.tool --json-lines", true);
    EXPECT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(python.err, "");
    const Result keys = shell(
        dir.path, run + " | jq -c '[keys_unsorted, (.log|keys_unsorted), (.backup|keys_unsorted)]'",
        true);
    ASSERT_EQ(keys.status, 0) << keys.err;
    for (const std::string& line : lines_of(keys.out)) {
        EXPECT_EQ(line,
                  "[[\"target\",\"state\",\"log\",\"backup\",\"rows\",\"layout_ok\","
                  "\"newest_sample\",\"age_seconds\",\"details\"],"
                  "[\"loads\",\"reason\",\"line\"],[\"loads\",\"reason\",\"line\"]]");
    }
    EXPECT_EQ(lines_of(keys.out).size(), lines_of(check(dir, sh_word(dir.path)).out).size());
}

TEST(Check, NamesWithAnyBytesStayValidJson) {
    TempDir dir;
    const std::string odd_names[] = {"quote\"back\\slash", "tab\there", "caf\xc3\xa9",
                                     "bad\xff" "byte", "new\nline"};
    for (const std::string& name : odd_names) write_file(dir.file(name + ".log"), "100 1 2\n");
    const Result r = shell(dir.path, "\"$KORVEL\" --check --json . | jq -r .target");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"bad\\xffbyte", "caf\xc3\xa9", "new",
                                                         "line", "quote\"back\\slash",
                                                         "tab\there"}));
}

// A name another account chose is quoted in the commands the check gives,
// so pasting one runs that command and nothing else.
TEST(Check, RecoveryCommandsQuoteTheNamesTheyCarry) {
    for (const std::string name : {"my l'nk", "-dash", "x;touch planted;y"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir.file(name + ".log"), "100 1 2\ngarbage\n");
        const Result r = shell(dir.path, "\"$KORVEL\" --check . | sed -n 's/.*recover: //; s/, or .*//p'");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.rfind("sed -i '2d' ", 0), 0u) << r.out;
        const Result ran = shell(dir.path, r.out);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(read_file(dir.file(name + ".log")), "100 1 2\n");
        EXPECT_FALSE(file_exists(dir.file("planted")));
    }
}

TEST(Check, UsageErrorsAndAnUnreadableDirectory) {
    TempDir dir;
    const std::string usage = run_korvel({}).err;
    ASSERT_NE(usage, "");
    const std::vector<std::vector<std::string>> wrong = {
        {"--check"},
        {"--check", "--json"},
        {"--check", "--stale"},
        {"--check", "--stale", "soon", dir.path},
        {"--check", "--stale", "-5", dir.path},
        {"--check", "--quiet", dir.path},
    };
    for (const auto& words : wrong) {
        SCOPED_TRACE(words.back());
        const Result r = run_korvel(words);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
    const Result missing = run_korvel({"--check", dir.file("nowhere")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Korvel ERROR: Chdir to " + dir.file("nowhere") + " failed ...\n");

    const Result empty = run_korvel({"--check", dir.path});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

TEST(Check, ADirectoryThatCannotBeListed) {
    TempDir dir;
    fs::create_directory(dir.file("sealed"));
    ::chmod(dir.path.c_str(), 0755);
    ::chmod(dir.file("sealed").c_str(), 0311);  // enter, but not list
    if (running_as_root()) {
        EXPECT_EQ(::chown(dir.file("sealed").c_str(), 0, 0), 0);
    }
    const Result r = shell(dir.file("sealed"), "exec \"$KORVEL\" --check .", true);
    ::chmod(dir.file("sealed").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Korvel ERROR: " + korvel_binary() + " can't read .: Permission denied\n");
    EXPECT_EQ(r.out, "");
}

// Every entry as lstat and its contents give it, atime aside: reading
// changes only that.
std::map<std::string, std::string> listing(const TempDir& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string seen = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                           std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                           std::to_string(st.st_ctim.tv_sec) + "." +
                           std::to_string(st.st_ctim.tv_nsec);
        if (S_ISREG(st.st_mode) && running_as_root()) seen += " " + read_file(entry.path());
        entries[entry.path().filename()] = seen;
    }
    return entries;
}

TEST(Check, ChangesNothingInTheDirectory) {
    TempDir dir;
    fill(dir);
    const auto before = listing(dir);
    ASSERT_GT(before.size(), 20u);
    for (const char* words : {"", "--json ", "--stale 5 "}) {
        check(dir, words + sh_word(dir.path));
        check(dir, words + sh_word(dir.path) + " neither good dmg");
        shell(dir.path, "exec \"$KORVEL\" --check " + std::string(words) + " .");  // as this account
    }
    EXPECT_EQ(listing(dir), before);
}

TEST(Check, HelpAndTheManualShowIt) {
    const std::string words = "--check [--json] [--stale seconds] directory [basename ...]";
    EXPECT_NE(run_korvel({"--help"}).out.find("  " + words + "\n"), std::string::npos);
    const std::string page = read_file(std::string(KORVEL_SOURCE_DIR) + "/doc/korvel.1");
    const std::string synopsis = page.substr(0, page.find("\n.SH DESCRIPTION"));
    EXPECT_NE(synopsis.find(".SY korvel\n.B \\-\\-check\n.RB [ \\-\\-json ]\n"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Names that are no base name, and names another account chose.

TEST(Check, NamesThatAreNoBaseNameAreRefusedBeforeAnythingIsOpened) {
    TempDir dir;
    for (const std::string name : {"", ".", "..", "sub/", "sub/.", "sub/..", "/"}) {
        SCOPED_TRACE(name);
        // No such directory: the name is refused before the check enters one.
        const Result r = run_korvel({"--check", dir.file("nowhere"), "good", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Korvel ERROR: \"" + name + "\" is not a base name\n");
        EXPECT_EQ(r.out, "");
    }
    // In a listing, ".log" (base ""), "..log" (".") and "...log" ("..") name no target.
    for (const char* file : {".log", ".old", "..log", "...log", "t.log"}) {
        write_file(dir.file(file), "100 1 2\n");
    }
    const Result listed = run_korvel({"--check", dir.path});
    ASSERT_EQ(lines_of(listed.out).size(), 1u) << listed.out;
    EXPECT_EQ(listed.out.rfind("t: warning; ", 0), 0u) << listed.out;
}

// A name as the check's text shows it, and whether a command carrying it
// needs bash.
struct OddName {
    std::string name;
    std::string shown;
    bool bash;
};

const OddName kOddNames[] = {
    {"new\nline", "new\\nline", true},
    {"tab\there", "tab\\there", true},
    {"esc\x1b[31mred", "esc\\x1b[31mred", true},
    {"bad\xff" "byte", "bad\\xffbyte", true},
    {"c1\xc2\x9b" "2J", "c1\\xc2\\x9b2J", true},  // U+009B, a terminal's CSI
    {"back\\slash", "back\\\\slash", false},
    {"caf\xc3\xa9", "caf\xc3\xa9", false},
    {"my l'nk", "my l'nk", false},
    {"-dash", "-dash", false},
    {"x;touch planted;y", "x;touch planted;y", false},
};

// The recovery's commands from a text line: the one offered first and the
// one after ", or ", and whether the line marks them for bash.
struct Pasted {
    bool bash = false;
    std::string fix, away;
};

Pasted recovery_of(const std::string& line) {
    Pasted p;
    std::size_t at = line.find("; recover: ");
    if (at == std::string::npos) {
        at = line.find("; recover (bash): ");
        p.bash = at != std::string::npos;
    }
    if (at == std::string::npos) return p;
    const std::string rest = line.substr(line.find(": ", at + 2) + 2);
    const std::size_t or_at = rest.find(", or ");
    p.fix = rest.substr(0, or_at);
    if (or_at != std::string::npos) {
        const std::string tail = rest.substr(or_at + 5);
        p.away = tail.substr(0, tail.find(" to start a fresh history"));
    }
    return p;
}

// `command` pasted into bash or sh in `directory`.
Result paste(const std::string& directory, const std::string& command, bool bash) {
    return shell(directory, bash ? "exec bash -c " + sh_word(command) : command);
}

TEST(Check, NamesAreEscapedInTheTextAndQuotedForTheShellTheCommandNames) {
    const std::string damaged = "100 1 2\ngarbage\n";
    {
        TempDir dir;
        for (const OddName& n : kOddNames) write_file(dir.file(n.name + ".log"), damaged);
        const Result r = run_korvel({"--check", dir.path});
        EXPECT_EQ(r.status, 1);
        // One physical line per target, and nothing a terminal would obey.
        EXPECT_EQ(lines_of(r.out).size(), std::size(kOddNames)) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
        for (const OddName& n : kOddNames) {
            SCOPED_TRACE(n.shown);
            EXPECT_NE(r.out.find(n.shown + ": damaged; log does not load: line 2: not a history "
                                 "row; no backup; next update: refuses to start a fresh history "
                                 "over " + n.shown + ".log; recover"),
                      std::string::npos)
                << r.out;
        }
    }
    for (const OddName& n : kOddNames) {
        SCOPED_TRACE(n.shown);
        TempDir fixed, moved;
        write_file(fixed.file(n.name + ".log"), damaged);
        write_file(moved.file(n.name + ".log"), damaged);
        const Pasted p = recovery_of(run_korvel({"--check", fixed.path}).out);
        EXPECT_EQ(p.bash, n.bash);
        ASSERT_EQ(p.fix.rfind("sed -i '2d' ", 0), 0u) << p.fix;
        ASSERT_EQ(p.away.rfind("mv -T -- ", 0), 0u) << p.away;

        const Result sed = paste(fixed.path, p.fix, p.bash);
        EXPECT_EQ(sed.status, 0) << sed.err;
        EXPECT_EQ(read_file(fixed.file(n.name + ".log")), "100 1 2\n");
        const Result mv = paste(moved.path, p.away, p.bash);
        EXPECT_EQ(mv.status, 0) << mv.err;
        EXPECT_FALSE(file_exists(moved.file(n.name + ".log")));
        EXPECT_EQ(read_file(moved.file(n.name + ".log.damaged")), damaged);
        EXPECT_FALSE(file_exists(fixed.file("planted")));
        EXPECT_FALSE(file_exists(moved.file("planted")));
    }
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs `command` as nobody; its status.
int as_nobody(const std::string& directory, const std::string& command) {
    return shell(directory, command, true).status;
}

// No recovery command follows another account's link: the link is named
// with its owner, and moving it aside is what is advised.
TEST(Check, LinksOfAnotherAccountAreNamedAndMovedAsideNeverFollowed) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to plant links as nobody";
    const struct {
        const char* why;
        const char* base;
        const char* plant;  // run as nobody in the target's directory
        const char* link;   // what the check names and moves aside
    } cases[] = {
        {"at the log", "t", "ln -s \"$SECRET\" t.log", "t.log"},
        {"at the backup", "t", "ln -s \"$SECRET\" t.old", "t.old"},
        {"on the way", "vd/t", "ln -s \"$THEIRS\" vd", "vd"},
        {"inside a trusted link", "mine/t", "ln -s \"$THEIRS\" vd2", "vd2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir, theirs, secret;
        updated_twice(theirs, "t", kNow);
        write_file(secret.file("key"), "root's alone\n");
        ::chmod(secret.file("key").c_str(), 0600);
        ::chmod(dir.path.c_str(), 0777);
        ::chmod(theirs.path.c_str(), 0755);
        for (const auto& entry : fs::directory_iterator(theirs.path)) {
            EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chown(theirs.path.c_str(), 65534, 65534), 0);
        ::chmod(secret.path.c_str(), 0755);
        const std::string env = "SECRET=" + sh_word(secret.file("key")) + " THEIRS=" +
                                sh_word(theirs.path) + "; ";
        ASSERT_EQ(as_nobody(dir.path, env + c.plant), 0);
        if (std::string(c.link) == "t.old") {
            // A damaged log of root's, so that the backup is read.
            write_file(dir.file("t.log"), read_file(theirs.file("t.log")) + "garbage\n");
        }
        if (std::string(c.base) == "mine/t") {
            ASSERT_EQ(::symlink("vd2", dir.file("mine").c_str()), 0);
        }

        const Result r = shell(dir.path, "exec \"$KORVEL\" --check . " + std::string(c.base));
        EXPECT_EQ(r.status, 1);
        const std::string link = c.link;
        const std::string file = std::string(c.base) + (link == "t.old" ? ".old" : ".log");
        EXPECT_NE(r.out.find("; next update: refuses to run, " + file + " can't be read; " + link +
                             " is a link owned by nobody; recover: mv -T -- " + link + " " + link +
                             ".link\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("readlink"), std::string::npos);

        ASSERT_EQ(paste(dir.path, recovery_of(r.out).fix, false).status, 0);
        EXPECT_TRUE(is_link(dir.file(link + ".link")));
        EXPECT_FALSE(is_link(dir.file(link)));
        for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
            if (!entry.is_symlink() && entry.is_regular_file()) {
                EXPECT_NE(read_file(entry.path()), "root's alone\n");
            }
        }
    }
}

// A link another account planted at a move's destination is replaced by the
// moved file; the move never lands in the directory the link leads to.
TEST(Check, AMoveNeverLandsInADirectoryPlantedAtItsDestination) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to plant links as nobody";
    TempDir dir, theirs;
    write_file(dir.file("t.log"), "100 1 2\ngarbage\n");
    ::chmod(dir.path.c_str(), 0777);
    ASSERT_EQ(::chown(theirs.path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(as_nobody(dir.path, "ln -s " + sh_word(theirs.path) + " t.log.damaged"), 0);
    const Pasted p = recovery_of(shell(dir.path, "exec \"$KORVEL\" --check .").out);
    ASSERT_EQ(p.away, "mv -T -- t.log t.log.damaged");
    ASSERT_EQ(paste(dir.path, p.away, false).status, 0);
    EXPECT_EQ(read_file(dir.file("t.log.damaged")), "100 1 2\ngarbage\n");
    EXPECT_FALSE(is_link(dir.file("t.log.damaged")));
    EXPECT_TRUE(fs::is_empty(theirs.path));
}

// ---------------------------------------------------------------------------
// Locks: held by another run, or out of this account's reach.

// A busy target is not read; each waits a second at most, and all of them
// together no longer than the lock timeout. Without those bounds the four
// would take four minutes, or four seconds with a timeout of one.
TEST(Check, BusyTargetsAreNotReadAndTheirWaitsAreBounded) {
    TempDir dir;
    const std::vector<std::string> held = {"a", "b", "c", "d"};
    std::vector<int> locks;
    for (const std::string& name : held) {
        updated_twice(dir, name, kNow);
        const int fd = ::open(dir.file(name + ".lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        locks.push_back(fd);
    }
    updated_twice(dir, "free", kNow);
    const struct {
        const char* timeout;  // KORVEL_LOCK_TIMEOUT; null for none
        double at_most;       // seconds
    } cases[] = {{nullptr, 15}, {"1", 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout != nullptr ? c.timeout : "default");
        std::map<std::string, std::string> env;
        if (c.timeout != nullptr) env["KORVEL_LOCK_TIMEOUT"] = c.timeout;
        const auto start = std::chrono::steady_clock::now();
        const Result r = run_korvel({"--check", dir.path}, env);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), c.at_most);
        EXPECT_EQ(r.status, 2);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 5u) << r.out;
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(lines[i], held[i] + ": busy; " + held[i] + ".lock held by another run");
        }
        EXPECT_EQ(lines[4].rfind("free: ok; log loads; ", 0), 0u) << lines[4];
    }
    const Result json = shell(dir.path,
                              "KORVEL_LOCK_TIMEOUT=0 \"$KORVEL\" --check --json . a dmg | "
                              "jq -c '[.state, .log, .backup, .newest_sample, .details]'");
    EXPECT_EQ(json.out, "[\"busy\",null,null,null,[\"a.lock held by another run\"]]\n"
                        "[\"damaged\",{\"loads\":false,\"reason\":\"no log\",\"line\":null},"
                        "{\"loads\":false,\"reason\":\"no backup\",\"line\":null},null,"
                        "[\"no log\",\"no backup\",\"next update: starts a fresh history\"]]\n");
    for (const int fd : locks) ::close(fd);
    EXPECT_EQ(run_korvel({"--check", dir.path}).status, 0);
}

// Renames `from` to `to` in `dir` as soon as something opens `trigger`
// there, from a child watching the directory; the watch is in place when
// this returns. The child's pid.
pid_t rename_on_open(const std::string& dir, const char* trigger, const std::string& from,
                     const std::string& to) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const std::string old_path = dir + "/" + from, new_path = dir + "/" + to;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_OPEN) < 0) ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t n = ::read(watch, events, sizeof events);
            if (n <= 0) ::_exit(3);
            for (char* at = events; at < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len > 0 && std::strcmp(e->name, trigger) == 0) {
                    ::_exit(::rename(old_path.c_str(), new_path.c_str()) == 0 ? 0 : 4);
                }
                at += sizeof(inotify_event) + e->len;
            }
        }
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
}

// An account that may read the logs but not open root's 0600 lock reads
// without it, says so, and reads a log it finds missing once more: between
// an update's two renames there is no log for a moment.
TEST(Check, ALockThisAccountMayNotOpenIsSaidAndAMissingLogReadTwice) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to own a lock nobody may open";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);
    updated_twice(dir, "t", kNow);
    const std::string without = "; read without the lock: this account may not open t.lock";

    const Result ok = check(dir, ". t");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out.rfind("t: ok; ", 0), 0u) << ok.out;
    EXPECT_NE(ok.out.find(without + "\n"), std::string::npos) << ok.out;

    fs::rename(dir.file("t.log"), dir.file("t.next"));
    const Result missing = check(dir, ". t");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find(without + "; next update: uses the backup; recover: mv -T -- t.old "
                                         "t.log\n"),
              std::string::npos)
        << missing.out;

    // The log comes back while the check reads the backup, as an update's
    // second rename would bring it.
    const pid_t renamer = rename_on_open(dir.path, "t.old", "t.next", "t.log");
    ASSERT_GT(renamer, 0);
    const Result changed = check(dir, ". t");
    EXPECT_EQ(wait_child(renamer), 0);
    EXPECT_EQ(changed.status, 2);
    EXPECT_EQ(changed.out.rfind("t: warning; log loads; backup loads; ", 0), 0u) << changed.out;
    EXPECT_NE(changed.out.find(without + "; changed while it was read: an update was running\n"),
              std::string::npos)
        << changed.out;
}

// Running short of descriptors says nothing of the files: the target is
// unchecked, with the reason and no advice, and the status is 1.
TEST(Check, ItsOwnFailuresAreUncheckedWithoutAdvice) {
    TempDir dir;
    updated_twice(dir, "t", kNow);
    // The limit counts the standard three and the checked directory, which
    // the check holds open.
    const struct {
        const char* descriptors;  // the limit; 0 to 3 are taken
        const char* line;
        const char* err;  // after the program's name
    } cases[] = {
        {"4", "t: unchecked; t.lock not opened: Too many open files\n",
         " can't read .: Too many open files\n"},
        {"5",
         "t: unchecked; log not checked: Too many open files; backup not checked: Too many "
         "open files\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptors);
        // Only the standard three open: the shell's others closed first.
        const std::string limited = std::string("exec 3<&- 4<&- 5<&- 6<&- 7<&- 8<&- 9<&-; ") +
                                    "ulimit -n " + c.descriptors;
        // A dynamically linked build (the sanitizers') needs a descriptor
        // of its own before main: with none, it cannot start at all. The
        // static build always starts, so the case is never left out there.
        if (shell(dir.path, limited + " && exec \"$KORVEL\" --version").status != 0) {
#ifndef KORVEL_ASAN
            ADD_FAILURE() << "the static build does not start with " << c.descriptors
                          << " descriptors";
#endif
            continue;
        }
        const Result r = shell(dir.path, limited + " && exec \"$KORVEL\" --check . t");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(r.err, c.err == nullptr ? "" : "Korvel ERROR: " + korvel_binary() + c.err);
    }
}

// ---------------------------------------------------------------------------
// Strays: the complete copies a run killed before its rename leaves.

void stray(const std::string& path, std::size_t size, int64_t age) {
    write_file(path, std::string(size, 's'));
    const timespec times[2] = {{kNow - age, 0}, {kNow - age, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(Check, StraysAreNamedWithTheirSizeAgeAndTheCommandThatRemovesThem) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    updated_twice(dir, "t", kNow);
    updated_twice(dir, "sub/t", kNow);
    stray(dir.file(".korvel-Old0Stray000"), 5, 7230);
    stray(dir.file(".korvel-Young1Stray0"), 7, 630);
    stray(dir.file("sub/.korvel-Sub3Stray000"), 11, 86400 * 3 + 3600 * 5 + 30);
    for (const char* other : {".korvel-short", ".korvel-under_score", "korvel-abcdefghijkl"}) {
        stray(dir.file(other), 1, 7230);
    }
    fs::create_directory(dir.file(".korvel-Dir4Stray000"));
    if (running_as_root()) {
        stray(dir.file(".korvel-Their2Stray0"), 9, 7230);
        ASSERT_EQ(::chown(dir.file(".korvel-Their2Stray0").c_str(), 65534, 65534), 0);
    }

    const Result here = run_korvel({"--check", dir.path});
    EXPECT_EQ(here.status, 2);
    std::vector<std::string> lines = lines_of(here.out);
    ASSERT_EQ(lines.size(), running_as_root() ? 4u : 3u) << here.out;
    EXPECT_EQ(lines[0].rfind("t: ok; ", 0), 0u);
    EXPECT_EQ(lines[1], ".korvel-Old0Stray000: stray; 5 bytes, 2 hours old; remove: rm -f -- "
                        ".korvel-Old0Stray000");
    if (running_as_root()) {
        EXPECT_EQ(lines[2], ".korvel-Their2Stray0: stray; 9 bytes, 2 hours old; owned by nobody");
    }
    const std::string& young = lines.back();
    EXPECT_EQ(young.rfind(".korvel-Young1Stray0: stray; 7 bytes, 10 minutes ", 0), 0u) << young;
    EXPECT_TRUE(young.ends_with(" old; may belong to a run still writing it")) << young;

    const Result sub = run_korvel({"--check", dir.path, "sub/t"});
    EXPECT_EQ(sub.status, 2);
    lines = lines_of(sub.out);
    ASSERT_EQ(lines.size(), 2u) << sub.out;
    EXPECT_EQ(lines[1], "sub/.korvel-Sub3Stray000: stray; 11 bytes, 3 days 5 hours old; remove: "
                        "rm -f -- sub/.korvel-Sub3Stray000");
    const Result json = shell(dir.path, "\"$KORVEL\" --check --json . sub/t | jq -c "
                                        "'select(.stray) | .age_seconds >= 277230, "
                                        "del(.age_seconds)'");
    EXPECT_EQ(json.out, "true\n{\"stray\":\"sub/.korvel-Sub3Stray000\",\"state\":\"stray\","
                        "\"size\":11,\"details\":[\"11 bytes, 3 days 5 hours old\","
                        "\"remove: rm -f -- sub/.korvel-Sub3Stray000\"]}\n");

    for (const std::string& line : {lines_of(here.out)[1], lines[1]}) {
        ASSERT_EQ(shell(dir.path, line.substr(line.find("rm -f"))).status, 0);
    }
    EXPECT_FALSE(file_exists(dir.file(".korvel-Old0Stray000")));
    EXPECT_FALSE(file_exists(dir.file("sub/.korvel-Sub3Stray000")));
    EXPECT_TRUE(file_exists(dir.file(".korvel-Young1Stray0")));
    // Another account's stray stays until its owner removes it.
    EXPECT_EQ(run_korvel({"--check", dir.path, "t", "sub/t"}).status, running_as_root() ? 2 : 0);
}

}  // namespace
}  // namespace korvel::testing
