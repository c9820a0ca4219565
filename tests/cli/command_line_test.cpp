// The command line through the built binary: start-up paths, the
// sample-time threshold, dispatch by first character and every failure of
// the command loop with its exact message and status.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "korvel_run.h"

namespace korvel {
namespace {

using testing::Result;
using testing::TempDir;
using testing::run_korvel;

const std::string kUsage =
    "korvel for quasten " KORVEL_TEST_VERSION
    "\nUsage: korvel directory basename [sampletime] [t sampletime] [-(t)ransparent] "
    "[-(b)order][u|a|g|h|m in out abs_max] [i/p file maxvi maxvo maxx maxy growright step "
    "bits]\n";

TEST(Driver, UsageWithFewerThanTwoWords) {
    TempDir dir;
    for (const auto& words : {std::vector<std::string>{}, std::vector<std::string>{dir.path}}) {
        const Result r = run_korvel(words);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
    }
}

// --help and --version answer on standard output whatever follows them,
// before the directory is even looked at.
TEST(Driver, HelpAndVersion) {
    const std::string version = std::string("korvel ") + KORVEL_TEST_VERSION + "\n";
    struct Case {
        std::vector<std::string> words;
        bool help;
    } const cases[] = {
        {{"--help"}, true},
        {{"--help", "/no/such/directory", "target", "xyz"}, true},
        {{"--version"}, false},
        {{"--version", "/no/such/directory", "target"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size());
        const Result r = run_korvel(c.words);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (!c.help) {
            EXPECT_EQ(r.out, version);
            continue;
        }
        // Its own usage lines, not the message of a wrong invocation.
        EXPECT_EQ(r.out.rfind("Usage: korvel directory basename ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find(kUsage), std::string::npos) << r.out;
        // Every command, option and graph word has its line.
        for (const char* entry :
             {"\n  u ", "\n  a ", "\n  g ", "\n  h ", "\n  m ", "\n  r ", "\n  p ", "\n  i ",
              "\n  t ", "\n  c ", "\n  C ", "\n  k ", "\n  K ", "\n  W ", "\n  l ", "\n  -0 ",
              "\n  -z, -Z ", "\n  -t, -T ", "\n  -b, -B ", "\n  -a, -A ", "\n  -i, -I ",
              "\n  -o, -O ", "\n  file ", "\n  maxvi maxvo ", "\n  maxx maxy ",
              "\n  xscale yscale ", "\n  growright ", "\n  step ", "\n  bits ",
              "\n  ytics yticsf "}) {
            EXPECT_NE(r.out.find(entry), std::string::npos) << "no line for" << entry;
        }
    }
}

TEST(Driver, VersionNamesTheToolWhateverItWasStartedAs) {
    const std::string cmd = "bash -c 'exec -a renamed \"$0\" --version' '" +
                            testing::korvel_binary() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(std::string(line), std::string("korvel ") + KORVEL_TEST_VERSION + "\n");
}

TEST(Driver, ChdirFailure) {
    TempDir dir;
    const std::string missing = dir.file("missing");
    const Result r = run_korvel({missing, "target"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Korvel ERROR: Chdir to " + missing + " failed ...\n");
}

// Loading warnings come first in every run on an empty directory; the rest
// of stderr is what the command loop said.
const std::string kFreshWarnings =
    "Korvel WARNING: korvel could not read the primary log file for target\n"
    "Korvel WARNING: korvel The backup log file for target was invalid as well\n";

struct LineCase {
    const char* why;
    std::vector<std::string> words;  // after directory and base name
    int status;
    std::string err;  // after the loading warnings
};

const LineCase kLines[] = {
    {"directory and base name only: loads and ends", {}, 0, ""},
    {"315360000 is not a sample time: taken as a command", {"315360000"}, 1,
     "Korvel ERROR: Can't cope with 315360000, sorry!\n"},
    {"315360001 is a sample time", {"315360001"}, 0, ""},
    {"-t as third word is the option, not a time", {"-t"}, 0, ""},
    {"unknown command", {"xyz"}, 1, "Korvel ERROR: Can't cope with xyz, sorry!\n"},
    {"an empty word names no command", {""}, 1, "Korvel ERROR: Can't cope with , sorry!\n"},
    {"unknown option letter", {"-x"}, 1, "Korvel ERROR: Unknown option: -x, sorry!\n"},
    {"a lone -", {"-"}, 1, "Korvel ERROR: Unknown option: -, sorry!\n"},
    {"the failure comes after the earlier commands ran", {"-t", "-b", "-q", "-t"}, 1,
     "Korvel ERROR: Unknown option: -q, sorry!\n"},
    {"an update with two words left", {"u", "1", "2"}, 1,
     "Korvel ERROR: Too few words after u, sorry!\n"},
    {"a graph command short of words", {"p", "x.png", "1", "2", "3"}, 1,
     "Korvel ERROR: Too few words after p, sorry!\n"},
    {"t without its time", {"t"}, 1, "Korvel ERROR: Too few words after t, sorry!\n"},
    {"C with four colour words", {"C", "#000000", "#000000", "#000000", "#000000"}, 1,
     "Korvel ERROR: Too few words after C, sorry!\n"},
    {"settings consume their words", {"k", "1024", "K", ",k,M", "W", "V", "c", "#1", "#2", "#3",
                                      "#4", "C", "#1", "#2", "#3", "#4", "#5", "t", "5"},
     0, ""},
    {"the legend ends at ]; the next word is a command", {"l", "x", "[y]", "bad"}, 1,
     "Korvel ERROR: Can't cope with bad, sorry!\n"},
    {"a legend may run to the end of the line", {"l", "[a", "b"}, 0, ""},
    {"a malformed legend", {"l", "[a\\qb]"}, 1,
     "2: Korvel ERROR: YLegend: bad escape \"\\q\"! Use \"\\\\\" for \"\\\", \"\\[\" for \"[\" "
     "or \"\\]\" for \"]\".\n"},
    {"test data with a bound of 0", {"r", "0", "20", "0"}, 1,
     "Korvel ERROR: Test data needs a bound other than 0, sorry!\n"},
    {"test data: a bound that reads as 0", {"rp", "10", "x", "0"}, 1,
     "Korvel ERROR: Test data needs a bound other than 0, sorry!\n"},
};

TEST(Driver, CommandLines) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        std::vector<std::string> words{dir.path, "target"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Result r = run_korvel(words);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, kFreshWarnings + c.err);
        EXPECT_EQ(r.out, "");
    }
}

// A base name whose last part is empty, "." or ".." would make ".log" or
// "sub/..log" the log, a name an image or export may take: such a name is
// refused before anything is opened, so no file is written, not even a lock.
TEST(Driver, NamesThatAreNoBaseNameAreRefused) {
    const std::string log = "1766577600 1 2\n1766577600 1 2 1 2\n";
    const struct {
        std::string base;
        std::string log, old;  // where the log and backup would be
    } cases[] = {
        {"", ".log", ".old"},          {"sub/", "sub/.log", "sub/.old"},
        {"sub/.", "sub/..log", "sub/..old"}, {".", "..log", "..old"},
        {"..", "...log", "...old"},    {"sub/..", "sub/...log", "sub/...old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        testing::write_file(dir.file(c.log), log);
        testing::write_file(dir.file(c.old), log);
        for (const std::vector<std::string>& commands :
             {std::vector<std::string>{"p", c.log, "1250000", "1250000", "400", "100", "1", "1",
                                       "0", "300", "1", "4", "1"},
              std::vector<std::string>{"e", "csv", c.old},
              std::vector<std::string>{"u", "5", "6", "1000"}}) {
            std::vector<std::string> words{dir.path, c.base, "1766577900"};
            words.insert(words.end(), commands.begin(), commands.end());
            const Result r = run_korvel(words);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Korvel ERROR: \"" + c.base + "\" is not a base name\n");
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(testing::read_file(dir.file(c.log)), log);
        EXPECT_EQ(testing::read_file(dir.file(c.old)), log);
        for (const char* lock : {".lock", "sub/.lock", "..lock", "sub/..lock"}) {
            EXPECT_FALSE(testing::file_exists(dir.file(lock))) << lock;
        }
    }
}

TEST(Driver, LoadingWritesOnlyTheLockFile) {
    TempDir dir;
    ASSERT_EQ(run_korvel({dir.path, "target", "-t"}).status, 0);
    EXPECT_TRUE(testing::file_exists(dir.file("target.lock")));
    EXPECT_FALSE(testing::file_exists(dir.file("target.log")));
    EXPECT_FALSE(testing::file_exists(dir.file("target.tmp")));
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The summary lines are what the caller reads: a standard output that cannot
// take them must fail the run, not end it with status 0.
TEST(Driver, UnwritableStandardOutputFailsTheRun) {
    TempDir dir;
    std::string cmd;  // appended piece by piece: GCC 12 warns falsely on a + chain
    for (const std::string& piece :
         {std::string("'"), testing::korvel_binary(), std::string("' '"), dir.path,
          std::string("' target p g.png 0 0 10 10 1 1 0 300 0 4 1 >/dev/full 2>'"),
          dir.file("err"), std::string("'; echo $?")}) {
        cmd += piece;
    }
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char status[16] = {};
    ASSERT_NE(std::fgets(status, sizeof status, p), nullptr);
    ::pclose(p);
    EXPECT_STREQ(status, "1\n");
    const std::string err = testing::read_file(dir.file("err"));
    EXPECT_NE(err.find(": No space left on device\nKorvel ERROR: Can't write the summary lines\n"),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A caller that stops reading (a pipe whose reader has gone) is a write
// failure like a full disk: status 1 and the message, not a silent death by
// SIGPIPE, and the commands after the failed flush do not run.
TEST(Driver, AClosedPipeAsStandardOutputFailsTheRun) {
    TempDir dir;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);  // no reader from the start
    const std::string err_path = dir.file("err");
    const std::string graph = "0 0 10 10 1 1 0 300 0 4 1";
    const std::vector<std::string> args = {"korvel", dir.path, "target", "1000000000", "p",
                                           "g.png", "0", "0", "10", "10", "1", "1", "0", "300",
                                           "0", "4", "1", "p", "h.png", "0", "0", "10", "10",
                                           "1", "1", "0", "300", "0", "4", "1"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string binary = testing::korvel_binary();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The test runner may itself ignore SIGPIPE; the child starts with
        // the default, as under a shell.
        ::signal(SIGPIPE, SIG_DFL);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || ::dup2(pipe_ends[1], 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = testing::read_file(err_path);
    EXPECT_NE(err.find("korvel: Broken pipe\nKorvel ERROR: Can't write the summary lines\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(testing::file_exists(dir.file("g.png")));
    EXPECT_FALSE(testing::file_exists(dir.file("h.png"))) << "a command after the failure ran";
}

}  // namespace
}  // namespace korvel
