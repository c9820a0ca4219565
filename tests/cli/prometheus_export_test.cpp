// The Prometheus formats against the real tools: an OpenMetrics export of a
// long history backfilled with promtool and read back sample by sample, and
// textfiles that pass promtool's lint and that a running node_exporter
// serves with the values of their logs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel_run.h"
#include "long_history.h"
#include "program_run.h"

namespace korvel::testing {
namespace {

// Not a multiple of 300 (999999900 + 100), so long_history_text starts with its extra aligning
// row: 999999700 comes before the full steps from 999999600 down.
constexpr int64_t kNewest = 1000000000;
const std::string kMax = "100000000";

// The way promtool prints a label value (Go's quoting): our test names hold
// only printable ASCII, so a backslash before quote and backslash suffices.
std::string go_quoted(const std::string& s) {
    // The result carries its own outer quotes, so callers can put it straight after target= in a
    // key. For kOddTarget it gives "sub/we\"ird\\name".
    std::string q = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') q.push_back('\\');
        q.push_back(c);
    }
    return q + "\"";
}

// Samples per series, as "value timestamp_ms" lines in the dump's order.
using Series = std::map<std::string, std::vector<std::pair<double, int64_t>>>;

Series parse_dump(const std::string& dump) {
    Series series;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        // Split from the right, because the label part holds blanks after its commas. In a line
        // ending "} 9 1000000000000" the last blank stands before the time and the one before it
        // ahead of the value; what is left of both is the key.
        const std::size_t t = line.rfind(' ');
        const std::size_t v = line.rfind(' ', t - 1);
        // strtod stops at the blank after the value, so the number need not be cut out first.
        // Samples keep the dump's order, and the tests compare them index by index, so they rely
        // on ascending times within a series.
        series[line.substr(0, v)].emplace_back(std::strtod(line.c_str() + v + 1, nullptr),
                                              std::strtoll(line.c_str() + t + 1, nullptr, 10));
    }
    return series;
}

// A sub-directory and the characters the label format must escape.
const std::string kOddTarget = "sub/we\"ird\\name";

TEST(PrometheusExport, OpenMetricsBackfillHoldsEveryRow) {
    KORVEL_NEED_TOOL(promtool, "promtool");
    TempDir dir;
    // The target's name holds a slash, so its log goes into this sub-directory.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    // The two rows of equal time still get different values, since the row index moves on between
    // them. The export therefore shows which of the two it kept.
    const std::string text = long_history_text(kNewest, /*equal_time_pair=*/true);
    write_file(dir.file(kOddTarget + ".log"), text);
    const Result r = run_korvel({dir.path, kOddTarget, "e", "openmetrics", "h.om"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string db = dir.file("db");
    ASSERT_EQ(::mkdir(db.c_str(), 0755), 0);
    // 17520 hours are 730 days, while this history spans about 797. In promtool's default blocks
    // of two hours it would be spread over thousands of blocks.
    const Result made = run_program({promtool, "tsdb", "create-blocks-from", "openmetrics",
                                     "--max-block-duration=17520h", dir.file("h.om"), db});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // Backfilling makes blocks but no write-ahead log. The empty directory takes the place of the
    // one a running server would have made, for the dump that opens the database next.
    ASSERT_EQ(::mkdir((db + "/wal").c_str(), 0755), 0);
    const Result dump = run_program({promtool, "tsdb", "dump", db});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const Series got = parse_dump(dump.out);

    // Every distinct row time once, ascending; of equal times the newest
    // row, which comes first in the file.
    const LogFile log = read_log_text(text);
    std::vector<LogRow> expected;
    // Walks the file backwards to get ascending times. The test comes before the decrement, so the
    // unsigned index ends after row 0 without wrapping, and an empty log gives no pass at all.
    for (std::size_t i = log.rows.size(); i-- > 0;) {
        // If rows 5 and 6 share a time, row 6 is skipped and row 5, the newer, is pushed on the
        // next pass. The check on i keeps row 0 from looking before the start.
        if (i > 0 && log.rows[i - 1].time == log.rows[i].time) continue;
        expected.push_back(log.rows[i]);
    }
    ASSERT_LT(expected.size(), log.rows.size());  // the pair is there to be folded

    // The member pointer ties a series to its column of the log, so one loop can check all four
    // and a swapped column shows.
    struct Want {
        const char* name;
        const char* direction;
        int64_t LogRow::*field;
    };
    const Want wants[] = {{"korvel_rate", "in", &LogRow::in},
                          {"korvel_rate", "out", &LogRow::out},
                          {"korvel_peak_rate", "in", &LogRow::in_peak},
                          {"korvel_peak_rate", "out", &LogRow::out_peak}};
    // Two metrics times two directions; a stray extra series fails here even if the four wanted
    // ones are right.
    EXPECT_EQ(got.size(), 4u);
    for (const Want& w : wants) {
        // Must match the dump character for character, as it is a map key. Labels stand in sorted
        // order, and the underscores of __name__ sort before small letters.
        const std::string key = std::string("{__name__=\"") + w.name + "\", direction=\"" +
                                w.direction + "\", target=" + go_quoted(kOddTarget) + "}";
        SCOPED_TRACE(key);
        const auto found = got.find(key);
        ASSERT_NE(found, got.end()) << dump.out.substr(0, 300);
        const auto& samples = found->second;
        // Has to stop the test on a mismatch: the loop below indexes both lists with the same k.
        ASSERT_EQ(samples.size(), expected.size());
        for (std::size_t k = 0; k < samples.size(); ++k) {
            // The log counts seconds and the dump milliseconds: 1000000000 becomes 1000000000000.
            ASSERT_EQ(samples[k].second, expected[k].time * 1000) << k;
            // Exact comparison of doubles holds here: the largest value long_history_row can give
            // is 101002 * 7 + 3 = 707017, far below 2^53.
            ASSERT_EQ(samples[k].first, static_cast<double>(expected[k].*w.field)) << k;
        }
    }
}

// Backfills OpenMetrics files into a fresh database in `dir` and dumps it.
Series backfill(const std::string& promtool, const TempDir& dir,
                const std::vector<std::string>& files) {
    // One database takes all the files, so series from different targets meet in a single dump.
    // The mkdir check fails if db is there already, so a TempDir serves for one call.
    const std::string db = dir.file("db");
    EXPECT_EQ(::mkdir(db.c_str(), 0755), 0);
    for (const std::string& file : files) {
        const Result made = run_program({promtool, "tsdb", "create-blocks-from", "openmetrics",
                                         "--max-block-duration=17520h", file, db});
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a Series.
        EXPECT_EQ(made.status, 0) << made.out << made.err;
    }
    ::mkdir((db + "/wal").c_str(), 0755);
    const Result dump = run_program({promtool, "tsdb", "dump", db});
    EXPECT_EQ(dump.status, 0) << dump.err;
    return parse_dump(dump.out);
}

// A target's first samples: the fresh history's zeros, and the first
// update's row, which had nothing to subtract from, are no data and give no
// sample; the rows from the first that is not all zeros on are backfilled.
TEST(PrometheusExport, OpenMetricsLeavesOutRowsBeforeTheHistoryBegan) {
    KORVEL_NEED_TOOL(promtool, "promtool");
    TempDir dir;
    // The counter stands still between the second and third sample, so the history also has an
    // interval without traffic after the data has begun.
    const std::string in[] = {"1000", "31000", "31000", "61000"};
    for (int k = 0; k < 4; ++k) {
        const Result r = run_korvel({dir.path, "t", std::to_string(kNewest + 300 * k), "u", in[k],
                                     in[k], kMax});
        // Status 1 is the failure looked for after an update; the export below must give exactly
        // 0.
        ASSERT_NE(r.status, 1) << r.err;
    }
    const Result r = run_korvel({dir.path, "t", "e", "openmetrics", "h.om"});
    ASSERT_EQ(r.status, 0) << r.err;
    const LogFile log = read_log_text(read_file(dir.file("t.log")));
    std::vector<int64_t> data_times;  // ascending
    for (std::size_t i = log.rows.size(); i-- > 0;) {
        const LogRow& row = log.rows[i];
        // Zeros are skipped just while nothing has been collected. Once data has begun, a row of
        // zeros is a real measurement of no traffic and must stay.
        if (data_times.empty() && row.in == 0 && row.out == 0 && row.in_peak == 0 &&
            row.out_peak == 0) {
            continue;
        }
        data_times.push_back(row.time * 1000);
    }
    ASSERT_FALSE(data_times.empty());
    // Together with the check above this proves the log has both kinds of row; otherwise the
    // comparison below could pass without testing the cut.
    ASSERT_LT(data_times.size(), log.rows.size()) << "the fresh history's zeros";
    const Series got = backfill(promtool, dir, {dir.file("h.om")});
    EXPECT_EQ(got.size(), 4u);
    for (const auto& [key, samples] : got) {
        SCOPED_TRACE(key);
        std::vector<int64_t> times;
        for (const auto& sample : samples) times.push_back(sample.second);
        EXPECT_EQ(times, data_times);
    }
}

// The incremental export, "s" before "e openmetrics": promtool takes the
// settled rows newer than the time and nothing else, each at its own time.
// In the layout an update writes they are the first tier's grid rows from
// below the previous sample's row, 300 s apart.
TEST(PrometheusExport, OpenMetricsOfTheSettledRowsBackfills) {
    KORVEL_NEED_TOOL(promtool, "promtool");
    TempDir dir;
    write_file(dir.file("t.log"), long_history_text(kNewest));
    const Result u = run_korvel({dir.path, "t", std::to_string(kNewest + 300), "u",
                                 "1234567990123", "987654421098", kMax});
    ASSERT_EQ(u.status, 0) << u.err;
    // Row 1, the previous sample at kNewest, is off the grid: the settled rows
    // start at kNewest - 100.
    const int64_t first_grid_row = kNewest - 100;
    const int64_t after = first_grid_row - 2 * 3600;
    const Result r = run_korvel({dir.path, "t", "s", std::to_string(after), "e", "openmetrics",
                                 "h.om"});
    ASSERT_EQ(r.status, 0) << r.err;
    const LogFile log = read_log_text(read_file(dir.file("t.log")));
    std::map<int64_t, LogRow> by_time;
    for (const LogRow& row : log.rows) by_time.emplace(row.time, row);

    const Series got = backfill(promtool, dir, {dir.file("h.om")});
    const std::pair<const char*, int64_t LogRow::*> series[] = {
        {"{__name__=\"korvel_rate\", direction=\"in\", target=\"t\"}", &LogRow::in},
        {"{__name__=\"korvel_rate\", direction=\"out\", target=\"t\"}", &LogRow::out},
        {"{__name__=\"korvel_peak_rate\", direction=\"in\", target=\"t\"}", &LogRow::in_peak},
        {"{__name__=\"korvel_peak_rate\", direction=\"out\", target=\"t\"}", &LogRow::out_peak},
    };
    EXPECT_EQ(got.size(), 4u);
    for (const auto& [key, field] : series) {
        SCOPED_TRACE(key);
        std::vector<std::pair<double, int64_t>> expected;
        for (int64_t t = after + 300; t <= first_grid_row; t += 300) {
            expected.emplace_back(static_cast<double>(by_time.at(t).*field), t * 1000);
        }
        ASSERT_EQ(expected.size(), 24u);
        const auto found = got.find(key);
        ASSERT_NE(found, got.end());
        EXPECT_EQ(found->second, expected);
    }
}

// Rows at times whose milliseconds do not fit in an int64 are left out with
// a warning; the rest are backfilled.
TEST(PrometheusExport, OpenMetricsLeavesOutTimesBeyondMilliseconds) {
    KORVEL_NEED_TOOL(promtool, "promtool");
    TempDir dir;
    // An int64 holds milliseconds up to about 9223372036854775 seconds. The first row and the last
    // lie a thousand times further out, one on either side of zero, and the two between them fit.
    write_file(dir.file("t.log"),
               "9223372036854775000 1000 2000\n"
               "9223372036854775000 1 2 3 4\n"
               "1000000300 5 6 7 8\n"
               "1000000000 9 10 11 12\n"
               "-9223372036854775000 13 14 15 16\n");
    const Result r = run_korvel({dir.path, "t", "e", "openmetrics", "h.om"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Korvel WARNING: 2 rows of t left out: their times do not fit in milliseconds\n");
    const Series got = backfill(promtool, dir, {dir.file("h.om")});
    const auto in = got.find("{__name__=\"korvel_rate\", direction=\"in\", target=\"t\"}");
    ASSERT_NE(in, got.end());
    // Oldest first, the reverse of the file, with the value from the column after the time: 9 at
    // 1000000000, then 5 at 1000000300.
    EXPECT_EQ(in->second, (std::vector<std::pair<double, int64_t>>{{9, 1000000000000},
                                                                   {5, 1000000300000}}));
}

// Base names that are no UTF-8: the byte 0xff and the four characters \xff
// give label values that both pass promtool and stay two series.
TEST(PrometheusExport, NamesThatAreNoUtf8) {
    KORVEL_NEED_TOOL(promtool, "promtool");
    TempDir dir;
    // Undoing C++ and then Go quoting, the raw byte is exported as one backslash and xff, while
    // the name already spelled that way has its backslash doubled. That doubling keeps the two
    // apart; the backslash in kOddTarget, by contrast, stays single.
    const struct {
        std::string name, file, label;  // the label value as promtool prints it, Go-quoted
    } targets[] = {{"odd\xff", "byte", "odd\\\\xff"}, {"odd\\xff", "text", "odd\\\\\\\\xff"}};
    std::vector<std::string> openmetrics;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.file);
        // Two updates, because the first has nothing to subtract from and gives no sample. The
        // counter goes from 1000 to 31000.
        for (int k = 0; k < 2; ++k) {
            const Result r = run_korvel({dir.path, t.name, std::to_string(kNewest + 300 * k), "u",
                                         std::to_string(1000 + 30000 * k), "5", kMax});
            ASSERT_NE(r.status, 1) << r.err;
        }
        // Both exports come from one run. The output names use t.file, which is plain ASCII, and
        // not the odd target name.
        const Result r = run_korvel({dir.path, t.name, "e", "prom", t.file + ".prom", "e",
                                     "openmetrics", t.file + ".om"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Result check =
            run_program({promtool, "check", "metrics"}, read_file(dir.file(t.file + ".prom")));
        EXPECT_EQ(check.status, 0);
        // Lint remarks are text, so silence is demanded as well as status 0.
        EXPECT_EQ(check.out + check.err, "");
        openmetrics.push_back(dir.file(t.file + ".om"));
    }
    const Series got = backfill(promtool, dir, openmetrics);
    // Four series for either target. Had the two names ended in the same label value, their series
    // would have merged into four.
    EXPECT_EQ(got.size(), 8u);
    for (const auto& t : targets) {
        const std::string key = "{__name__=\"korvel_rate\", direction=\"in\", target=\"" +
                                t.label + "\"}";
        EXPECT_EQ(got.count(key), 1u) << key;
    }
}

// Two targets updated by real samples, each with its textfile.
struct TextfileTargets {
    // Must stay declared before textfiles: members are initialised in this order, and textfiles is
    // built from dir.
    TempDir dir;
    std::string textfiles;
    TextfileTargets() : textfiles(dir.file("textfiles")) {
        ::mkdir(textfiles.c_str(), 0755);
        ::mkdir(dir.file("sub").c_str(), 0755);
    }
    Result update(const std::string& target, int64_t time, const std::string& in,
                  const std::string& out, const std::string& file) {
        // Update and export go in one run, in that order, so the textfile already shows the sample
        // just given.
        return run_korvel({dir.path, target, std::to_string(time), "u", in, out, kMax, "e",
                           "prom", textfiles + "/" + file});
    }
};

// in[k] and out[k] are the counter readings of sample k, taken 300 seconds apart. They are kept as
// text because they may be longer than any built-in integer.
struct Target {
    std::string name, file;
    std::string in[2], out[2];
};
// alpha moves by 30000 in and 90000 out. The odd target's 30-digit readings do not fit in 64 bits,
// yet differ by just 30000 (567890 to 597890 at the end), and its outgoing counter does not move.
const Target kTargets[] = {
    {"alpha", "alpha.prom", {"1000", "31000"}, {"2000", "92000"}},
    {kOddTarget, "odd.prom", {"123456789012345678901234567890", "123456789012345678901234597890"},
     {"5", "5"}},
};

TEST(PrometheusExport, TextfilePassesPromtoolCheck) {
    KORVEL_NEED_TOOL(promtool, "promtool");
    TextfileTargets t;
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        // The second update exports to the same name as the first, so what is checked below is the
        // textfile after both samples.
        for (int k = 0; k < 2; ++k) {
            const Result r = t.update(target.name, kNewest + 300 * k, target.in[k], target.out[k],
                                      target.file);
            ASSERT_NE(r.status, 1) << r.err;
        }
        const Result check = run_program({promtool, "check", "metrics"},
                                         read_file(t.textfiles + "/" + target.file));
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out + check.err, "");
    }
}

// --- node_exporter ---------------------------------------------------------

int free_local_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel to pick a free one, which getsockname then reports. The port
    // is released again before it is used, so another process can take it first;
    // NodeExporterServesTheTextfiles copes by starting again with a new one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) ::close(s);
        return -1;
    }
    ::close(s);
    return ntohs(a.sin_port);
}

// GET /metrics over HTTP/1.0: the body, or "" when nothing answers (yet).
std::string fetch_metrics(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    // Until the exporter listens, connect is refused, reply stays empty and the caller polls
    // again.
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // With HTTP/1.0 the server closes the connection after its reply, so read returning 0
        // marks the end and no length header has to be parsed.
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(s, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(s);
    const std::size_t body = reply.find("\r\n\r\n");
    // The 200 must stand in the status line, before the first line end, as in "HTTP/1.0 200 OK".
    // When it is absent, npos compares greater than that position and the reply is rejected; an
    // empty reply already fails the prefix test.
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.find(" 200 ") > reply.find("\r\n") ||
        body == std::string::npos) {
        return "";
    }
    return reply.substr(body + 4);
}

// A running exporter with only its textfile collector, stopped and reaped
// when the test ends, however it ends.
struct Exporter {
    pid_t pid = -1;
    int port = -1;
    Exporter(const std::string& binary, const std::string& directory, const std::string& log) {
        // Chosen before the fork, so that the child listens on the port the parent will poll.
        port = free_local_port();
        pid = ::fork();
        if (pid == 0) {
            const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
            const std::string textfiles = "--collector.textfile.directory=" + directory;
            std::FILE* out = std::freopen(log.c_str(), "w", stdout);
            // _exit leaves at once, without the exit handlers and buffered output copied from the
            // test process. Here and after a failed execl, the early end makes running() false,
            // which stops the polling.
            if (out == nullptr || ::dup2(1, 2) < 0) ::_exit(127);
            ::execl(binary.c_str(), binary.c_str(), listen.c_str(), "--collector.disable-defaults",
                    "--collector.textfile", textfiles.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Exporter() {
        // A failed fork leaves pid at -1, and kill with -1 would signal every process this user
        // may signal.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    bool running() {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child is still going and something else once it
        // has ended, so this never blocks.
        return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
    }
    // A copy would hold the same pid, and both destructors would signal it and wait for it.
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;
};

// The value of the series line that starts with `series` and a blank.
std::optional<double> value_of(const std::string& metrics, const std::string& series) {
    std::istringstream lines(metrics);
    std::string line;
    while (std::getline(lines, line)) {
        // The added blank makes the whole series name match, not just a beginning of it, and
        // comment lines starting with # fall through.
        if (line.rfind(series + " ", 0) == 0) {
            return std::strtod(line.c_str() + series.size() + 1, nullptr);
        }
    }
    // Kept apart from 0, so that the check for node_textfile_scrape_error being 0 fails when that
    // metric is not served at all.
    return std::nullopt;
}

TEST(PrometheusExport, NodeExporterServesTheTextfiles) {
    KORVEL_NEED_TOOL(exporter_binary, "prometheus-node-exporter");
    TextfileTargets t;
    std::map<std::string, LogFile> logs;
    for (const Target& target : kTargets) {
        for (int k = 0; k < 2; ++k) {
            const Result r = t.update(target.name, kNewest + 300 * k, target.in[k], target.out[k],
                                      target.file);
            ASSERT_NE(r.status, 1) << r.err;
        }
        // Read after both updates, to match the textfile that the second one left behind.
        logs[target.name] = read_log_text(read_file(t.dir.file(target.name + ".log")));
        ASSERT_EQ(logs[target.name].sample_time, kNewest + 300);
    }

    constexpr int kStarts = 5;        // a port taken meanwhile: another one
    // 200 polls give one start at least 20 seconds to answer.
    constexpr int kPolls = 200;       // 100 ms apart
    std::string metrics;
    for (int start = 0; start < kStarts && metrics.empty(); ++start) {
        // Lives for one pass of the loop: its destructor stops this exporter before the next start
        // picks another port.
        Exporter exporter(exporter_binary, t.textfiles, t.dir.file("exporter.out"));
        ASSERT_GT(exporter.pid, 0);
        // An exporter that has died, for instance because its port was taken, ends the polling
        // without waiting out the remaining polls.
        for (int poll = 0; poll < kPolls && metrics.empty() && exporter.running(); ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            metrics = fetch_metrics(exporter.port);
        }
    }
    ASSERT_FALSE(metrics.empty()) << read_file(t.dir.file("exporter.out"));

    EXPECT_EQ(value_of(metrics, "node_textfile_scrape_error"), 0.0) << metrics;
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        const LogFile& log = logs[target.name];
        // The text format escapes quotes and backslashes as Go does, so the helper for promtool's
        // dump serves here too.
        const std::string label = "target=" + go_quoted(target.name);
        // rows[0] is the newest row, and that is the one the textfile reports. A missing series
        // gives an empty optional, which does not equal any number.
        EXPECT_EQ(value_of(metrics, "korvel_rate{direction=\"in\"," + label + "}"),
                  static_cast<double>(log.rows[0].in))
            << metrics;
        EXPECT_EQ(value_of(metrics, "korvel_rate{direction=\"out\"," + label + "}"),
                  static_cast<double>(log.rows[0].out));
        // Compared as numbers, since the exporter may print 1000000300 as 1.0000003e+09.
        EXPECT_EQ(value_of(metrics, "korvel_sample_timestamp_seconds{" + label + "}"),
                  static_cast<double>(log.sample_time));
        EXPECT_EQ(value_of(metrics, "korvel_rows{" + label + "}"),
                  static_cast<double>(log.rows.size()));
    }
}

}  // namespace
}  // namespace korvel::testing
