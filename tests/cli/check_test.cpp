// korvel --check through the binary over a directory holding one target of
// every kind: the state and details of each, the exit status, the JSON as
// jq and Python read it, usage errors, and that the check leaves every
// entry of the directory exactly as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_shell.h"
#include "korvel_run.h"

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

// One target of every kind. The unreadable log is out of reach of the
// account the check runs as: nobody when the tests run as root.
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

    ::chmod(dir.path.c_str(), 0755);
    if (running_as_root()) {
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(::chown(dir.file("unread.log").c_str(), 0, 0), 0);
        ::chmod(dir.file("unread.log").c_str(), 0600);
    } else {
        ::chmod(dir.file("unread.log").c_str(), 0);
    }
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
    // state|log loads|reason|line|backup loads|reason|line|layout_ok|rows > 2500|
    // newest_sample type|age_seconds type, as jq gives them
    std::string fields;
    std::vector<std::string> details;  // each found among the details
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"Good", "ok", "ok|true|null|null|true|null|null|true|true|number|number",
         {"log loads", "backup loads", "rows, in an update's tiers"}},
        {"disorder", "damaged",
         "damaged|false|out of order|11|false|no backup|null|false|false|null|null",
         {"log does not load: line 11: out of order",
          "next update: refuses to start a fresh history over disorder.log",
          "recover: sed -i '11d' disorder.log, or mv disorder.log disorder.log.damaged"}},
        {"dmg", "damaged",
         "damaged|false|not a history row|1000|false|no backup|null|false|false|null|null",
         {"log does not load: line 1000: not a history row", "no backup",
          "recover: sed -i '1000d' dmg.log, or mv dmg.log dmg.log.damaged to start a fresh "
          "history"}},
        {"dmgb", "damaged",
         "damaged|false|not a history row|1000|true|null|null|true|true|number|number",
         {"next update: uses the backup and loses the newest sample"}},
        {"fut", "warning", "warning|true|null|null|true|null|null|true|true|number|number",
         {"in the future by ", "next update: refuses every sample as a time warp",
          "recover: mv fut.old fut.log"}},
        {"good", "ok", "ok|true|null|null|true|null|null|true|true|number|number", {}},
        {"odd", "warning", "warning|true|null|null|false|no backup|null|false|false|number|number",
         {"2 rows, not in an update's tiers"}},
        {"oldonly", "damaged", "damaged|false|no log|null|true|null|null|true|true|number|number",
         {"no log", "next update: uses the backup", "recover: mv oldonly.old oldonly.log"}},
        {"stale", "warning", "warning|true|null|null|true|null|null|true|true|number|number",
         {"stale", "2 hours old"}},
        {"unread", "damaged",
         "damaged|false|Permission denied|null|false|no backup|null|false|false|null|null",
         {"next update: refuses to run, unread.log can't be read", "recover: chmod u+rw unread.log"}},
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
    EXPECT_EQ(names, (std::vector<std::string>{"Good", "disorder", "dmg", "dmgb", "fut", "good",
                                               "link", "odd", "oldonly", "stale", "unread"}));
    EXPECT_NE(text.out.find("\ndmg: damaged; log does not load: line 1000: not a history row; "
                            "no backup; next update: refuses to start a fresh history over "
                            "dmg.log; recover: sed -i '1000d' dmg.log, or mv dmg.log "
                            "dmg.log.damaged to start a fresh history\n"),
              std::string::npos)
        << text.out;

    const Result json = check(dir, "--json " + sh_word(dir.path));
    EXPECT_EQ(json.status, 1);
    const auto fields = json_fields(json.out);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.target);
        ASSERT_EQ(fields.count(k.target), 1u) << json.out;
        const std::string& got = fields.at(k.target);
        EXPECT_EQ(got.substr(0, got.rfind('|')), k.fields);
        for (const std::string& d : k.details) EXPECT_NE(got.find(d), std::string::npos) << got;
        EXPECT_NE(text.out.find(std::string(k.target) + ": " + k.state + "; "), std::string::npos);
    }

    // The link: refused as the loader refuses it, never read through.
    ASSERT_EQ(fields.count("link"), 1u);
    EXPECT_EQ(fields.at("link").substr(0, fields.at("link").find("|null|")),
              "damaged|false|Too many levels of symbolic links");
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

// An update holds the lock through its two renames; a check that cannot
// get it within the wait limit still reads, and says so.
TEST(Check, ALockHeldPastTheWaitLimitIsReported) {
    TempDir dir;
    updated_twice(dir, "t", kNow);
    const int fd = ::open(dir.file("t.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const Result busy = run_korvel({"--check", dir.path}, {{"KORVEL_LOCK_TIMEOUT", "0.05"}});
    ::close(fd);
    EXPECT_EQ(busy.status, 2);
    EXPECT_NE(busy.out.find("t: warning; log loads; "), std::string::npos) << busy.out;
    EXPECT_NE(busy.out.find("; read without the lock: t.lock stayed busy\n"), std::string::npos);

    const Result free = run_korvel({"--check", dir.path}, {{"KORVEL_LOCK_TIMEOUT", "0.05"}});
    EXPECT_EQ(free.status, 0) << free.out;
}

}  // namespace
}  // namespace korvel::testing
