// The export command through the built binary: csv and json read back by
// Python, sqlite3 and jq equal the log row for row over a long history;
// exports see the updates to their left; "-" shares the summary lines'
// stream; unknown formats, failed writes and links at the file's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "korvel_run.h"
#include "long_history.h"
#include "program_run.h"

namespace korvel::testing {
namespace {

constexpr int64_t kNewest = 1000000000;
const std::string kMax = "100000000";
// A day graph of ten columns: eight summary lines on standard output.
const std::vector<std::string> kGraph = {"i", "g.png", "100", "100", "10", "10", "1",
                                         "1", "0", "300", "0", "4", "1"};

std::vector<std::string> words(std::vector<std::string> head,
                               const std::vector<std::string>& tail = {}) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A log and its backup from samples before kNewest, so later runs load and
// update without warnings.
void start_target(const TempDir& dir) {
    for (const int64_t time : {kNewest - 600, kNewest - 300}) {
        const Result r = run_korvel({dir.path, "t", std::to_string(time), "u", "0", "0", kMax});
        ASSERT_EQ(r.status, 0) << r.err;
    }
}

// One line per row, oldest first, the fields joined by blanks; the oldest
// row's seconds as `no_seconds` (what each reader makes of a missing value),
// and last `sampled` (every row of these histories is data).
std::string expected_rows(const LogFile& log, const std::string& no_seconds,
                          const std::string& sampled) {
    std::string text;
    for (std::size_t i = log.rows.size(); i-- > 0;) {
        const LogRow& r = log.rows[i];
        const std::string seconds =
            i + 1 < log.rows.size() ? std::to_string(r.time - log.rows[i + 1].time) : no_seconds;
        text += std::to_string(r.time) + ' ' + seconds + ' ' + std::to_string(r.in) + ' ' +
                std::to_string(r.out) + ' ' + std::to_string(r.in_peak) + ' ' +
                std::to_string(r.out_peak) + ' ' + sampled + '\n';
    }
    return text;
}

// A long history rewritten by the tool: a generated full log, then a few
// real updates, then both exports from the same run.
class LongHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        write_file(dir_->file("t.log"), long_history_text(kNewest));
        const std::string in[] = {"1234567890123", "1234567990123", "1234568290123"};
        for (int k = 0; k < 3; ++k) {
            const Result r = run_korvel({dir_->path, "t", std::to_string(kNewest + 300 * (k + 1)),
                                         "u", in[k], "987654321098", kMax});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const Result r = run_korvel({dir_->path, "t", "e", "csv", "h.csv", "e", "json", "h.json"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out, "");
        log_ = new LogFile(read_log_text(read_file(dir_->file("t.log"))));
    }
    static void TearDownTestSuite() {
        delete log_;
        delete dir_;
    }
    static TempDir* dir_;
    static LogFile* log_;
};
TempDir* LongHistory::dir_ = nullptr;
LogFile* LongHistory::log_ = nullptr;

TEST_F(LongHistory, CoversEveryTier) {
    std::set<int64_t> steps;
    for (std::size_t i = 0; i + 1 < log_->rows.size(); ++i) {
        steps.insert(log_->rows[i].time - log_->rows[i + 1].time);
    }
    for (const int64_t step : {300, 1800, 7200, 86400}) EXPECT_EQ(steps.count(step), 1u) << step;
    EXPECT_GE(log_->rows.size(), 2530u);
}

// "s" keeps the exports to its right to the settled five-minute rows newer
// than its time: in the layout an update writes, the first tier's grid rows
// from below the previous sample's row, 300 s apart. Exports to its left
// and "e prom" (the newest row, no times) stay whole.
TEST_F(LongHistory, SettledRowsToTheRightOfS) {
    // Row 1, the previous sample at kNewest + 600, is off the grid of 300 s.
    const int64_t first_grid_row = kNewest + 500;
    const int64_t after = first_grid_row - 3600;  // an hour: 12 rows
    const Result r = run_korvel({dir_->path, "t", "e", "csv", "whole.csv", "e", "prom", "whole.prom",
                                 "s", std::to_string(after), "e", "csv", "settled.csv", "e",
                                 "prom", "settled.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir_->file("whole.csv")), read_file(dir_->file("h.csv")));
    EXPECT_EQ(read_file(dir_->file("settled.prom")), read_file(dir_->file("whole.prom")));

    std::string expected = "time,seconds,in,out,in_peak,out_peak,sampled\n";
    for (int64_t t = after + 300; t <= first_grid_row; t += 300) {
        const auto row = std::find_if(log_->rows.begin(), log_->rows.end(),
                                      [t](const LogRow& l) { return l.time == t; });
        ASSERT_NE(row, log_->rows.end()) << t;
        expected += std::to_string(t) + ",300," + std::to_string(row->in) + ',' +
                    std::to_string(row->out) + ',' + std::to_string(row->in_peak) + ',' +
                    std::to_string(row->out_peak) + ",1\n";
    }
    EXPECT_EQ(read_file(dir_->file("settled.csv")), expected);
}

TEST_F(LongHistory, CsvIntoPython) {
    KORVEL_NEED_TOOL(python, "python3");
    const Result r = run_program(
        {python, "-c",
         "import csv, sys\n"
         "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
         "assert rows[0] == ['time', 'seconds', 'in', 'out', 'in_peak', 'out_peak', 'sampled'], "
         "rows[0]\n"
         "for row in rows[1:]:\n"
         "    assert len(row) == 7, row\n"
         "    print(' '.join(row))\n",
         dir_->file("h.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_rows(*log_, "", "1"));
}

TEST_F(LongHistory, CsvIntoSqlite) {
    KORVEL_NEED_TOOL(sqlite, "sqlite3");
    const Result r = run_program({sqlite, ":memory:"},
                                 ".import --csv " + dir_->file("h.csv") + " history\n"
                                 "SELECT count(*) FROM pragma_table_info('history');\n"
                                 ".separator ' '\n"
                                 "SELECT * FROM history ORDER BY rowid;\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "7\n" + expected_rows(*log_, "", "1"));
}

TEST_F(LongHistory, JsonThroughJq) {
    KORVEL_NEED_TOOL(jq, "jq");
    const Result r = run_program(
        {jq, "-r",
         ".target, .sample.time, .sample.in, .sample.out, "
         "(.rows[] | [.time, .seconds, .in, .out, .in_peak, .out_peak, .sampled] | "
         "map(tostring) | "
         "join(\" \"))",
         dir_->file("h.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "t\n" + std::to_string(log_->sample_time) + "\n" + log_->sample_in + "\n" +
                         log_->sample_out + "\n" + expected_rows(*log_, "null", "true"));
}

TEST_F(LongHistory, JsonIntoPython) {
    KORVEL_NEED_TOOL(python, "python3");
    const Result r = run_program(
        {python, "-c",
         "import json, sys\n"
         "doc = json.load(open(sys.argv[1]))\n"
         "assert sorted(doc) == ['rows', 'sample', 'target'], doc.keys()\n"
         "s = doc['sample']\n"
         "assert type(s['time']) is int and type(s['in']) is str and type(s['out']) is str\n"
         "print(doc['target'], s['time'], s['in'], s['out'])\n"
         "keys = ['time', 'seconds', 'in', 'out', 'in_peak', 'out_peak']\n"
         "for i, row in enumerate(doc['rows']):\n"
         "    assert list(row) == keys + ['sampled'], row\n"
         "    assert all(type(row[k]) is int for k in keys if (k, i) != ('seconds', 0)), row\n"
         "    assert type(row['sampled']) is bool, row\n"
         "    print(' '.join('null' if row[k] is None else str(row[k]) for k in keys), "
         "str(row['sampled']).lower())\n",
         dir_->file("h.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "t " + std::to_string(log_->sample_time) + " " + log_->sample_in + " " +
                         log_->sample_out + "\n" + expected_rows(*log_, "null", "true"));
}

// The sample an export shows is line 1 of the log as written, for every kind
// of update, and the next run shows the same.
TEST(ExportCommand, SampleIsTheLogsLineOne) {
    KORVEL_NEED_TOOL(jq, "jq");
    struct Case {
        const char* command;
        std::string in, out;
    };
    const Case cases[] = {
        {"u", "1234567890", "987654321"},
        {"a", "5000", "6000"},  // memory keeps "0" for the next subtraction
        {"g", "700", "800"},
        {"h", "360000", "720000"},
        {"u", "123456789012345678901234567890", "999999999999999999999999999999"},
    };
    TempDir dir;
    int64_t time = kNewest;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.in);
        time += 300;
        const Result updated = run_korvel(
            {dir.path, "t", std::to_string(time), c.command, c.in, c.out, kMax, "e", "json", "-"});
        ASSERT_EQ(updated.status, 0) << updated.err;
        const Result again = run_korvel({dir.path, "t", "e", "json", "-"});
        EXPECT_EQ(again.out, updated.out);
        const std::string line_one = read_file(dir.file("t.log")).substr(
            0, read_file(dir.file("t.log")).find('\n') + 1);
        EXPECT_EQ(line_one, std::to_string(time) + " " + c.in + " " + c.out + "\n");
        const Result sample = run_program({jq, "-r", ".sample | .time, .in, .out"}, updated.out);
        ASSERT_EQ(sample.status, 0) << sample.err;
        EXPECT_EQ(sample.out, std::to_string(time) + "\n" + c.in + "\n" + c.out + "\n");
    }
}

// What an update just took is in the export to its right, and only there.
TEST(ExportCommand, SeesTheUpdatesToItsLeft) {
    TempDir dir;
    ASSERT_EQ(run_korvel({dir.path, "t", std::to_string(kNewest), "u", "0", "0", kMax}).status, 0);
    const Result r = run_korvel({dir.path, "t", std::to_string(kNewest + 300), "e", "prom",
                                 "before.prom", "u", "30000", "60000", kMax, "e", "prom", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rates_after =
        "korvel_rate{target=\"t\",direction=\"in\"} 100\n"
        "korvel_rate{target=\"t\",direction=\"out\"} 200\n";
    const std::string time_after = "korvel_sample_timestamp_seconds{target=\"t\"} 1000000300\n";
    EXPECT_NE(r.out.find(rates_after), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(time_after), std::string::npos) << r.out;
    const std::string before = read_file(dir.file("before.prom"));
    EXPECT_EQ(before.find(rates_after), std::string::npos) << before;
    EXPECT_NE(before.find("korvel_sample_timestamp_seconds{target=\"t\"} 1000000000\n"),
              std::string::npos)
        << before;
}

// Summary lines and exports to "-" come out in command order, and "-" gets
// exactly what a file would.
TEST(ExportCommand, StandardOutputInCommandOrder) {
    TempDir dir;
    ASSERT_EQ(run_korvel({dir.path, "t", std::to_string(kNewest), "u", "0", "0", kMax}).status, 0);
    const Result graph = run_korvel(words({dir.path, "t", std::to_string(kNewest)}, kGraph));
    ASSERT_EQ(graph.status, 0) << graph.err;
    ASSERT_FALSE(graph.out.empty());
    for (const std::string format :
         {"csv", "json", "openmetrics", "prom", "daily", "daily-json"}) {
        SCOPED_TRACE(format);
        const Result file = run_korvel({dir.path, "t", std::to_string(kNewest), "e", format, "x"});
        ASSERT_EQ(file.status, 0) << file.err;
        const std::string text = read_file(dir.file("x"));
        const Result r = run_korvel(
            words(words(words({dir.path, "t", std::to_string(kNewest)}, kGraph), {"e", format, "-"}),
                  kGraph));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, graph.out + text + graph.out);
    }
}

// A full standard output is the summary lines' failure, and ends the run.
TEST(ExportCommand, StandardOutputThatCannotBeWritten) {
    TempDir dir;
    start_target(dir);
    const std::vector<std::string> cases[] = {{"e", "csv", "-"}, {"e", "prom", "-"}};
    for (const std::vector<std::string>& c : cases) {
        SCOPED_TRACE(c[1]);
        const Result r = run_program(words({"/bin/sh", "-c",
                                            "\"$0\" \"$@\" >/dev/full; echo \"status $?\" >&2",
                                            korvel_binary(), dir.path, "t",
                                            std::to_string(kNewest)},
                                           words(c, {"e", "csv", "after.csv"})));
        EXPECT_NE(r.err.find(": No space left on device\n"
                             "Korvel ERROR: Can't write the summary lines\nstatus 1\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(file_exists(dir.file("after.csv")));
    }
}

// An unknown format stops the run after the commands before it.
TEST(ExportCommand, UnknownFormat) {
    for (const std::string format :
         {"xml", "CSV", "", "jsonl", "prometheus", "Daily", "daily_json"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        start_target(dir);
        const Result r =
            run_korvel({dir.path, "t", std::to_string(kNewest), "u", "100", "200", kMax, "e",
                        format, "x.out", "u", "300", "400", kMax});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Korvel ERROR: Unknown export format: " + format + ", sorry!\n");
        EXPECT_EQ(read_file(dir.file("t.log")).rfind(std::to_string(kNewest) + " 100 200\n", 0),
                  0u);
        EXPECT_FALSE(file_exists(dir.file("x.out")));
    }
    TempDir dir;
    start_target(dir);
    const Result r = run_korvel({dir.path, "t", "e", "csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Korvel ERROR: Too few words after e, sorry!\n");
}

// A history this run started fresh is no history: every format refuses it,
// to a file or to "-", and nothing is written; a graph of it is drawn, and
// an update that writes it makes it one.
TEST(ExportCommand, FreshHistoryHasNothingToExport) {
    const std::string warnings =
        "Korvel WARNING: korvel could not read the primary log file for t\n"
        "Korvel WARNING: korvel The backup log file for t was invalid as well\n";
    const std::string refused = "Korvel ERROR: t has no history to export\n";
    struct Case {
        const char* why;
        std::vector<std::string> commands;
        int status;
        std::string err;  // after the load's warnings
        bool log_after;   // a log is written
    } const cases[] = {
        {"csv to a file", {"e", "csv", "x.out"}, 1, refused, false},
        {"json to standard output", {"e", "json", "-"}, 1, refused, false},
        {"openmetrics", {"e", "openmetrics", "x.out"}, 1, refused, false},
        {"prom", {"e", "prom", "x.out"}, 1, refused, false},
        {"daily", {"e", "daily", "x.out"}, 1, refused, false},
        {"daily-json", {"e", "daily-json", "-"}, 1, refused, false},
        {"after a graph, which is drawn as ever", words(kGraph, {"e", "prom", "x.out"}), 1,
         "ERROR: Korvel is trying to read ahead of the available data\n"
         "ERROR: Korvel is trying to read ahead of the available data\n" + refused,
         false},
        {"after an update that was refused",
         {"u", "12x", "0", kMax, "e", "csv", "x.out"},
         1,
         "Korvel ERROR: korvel found that the counter \"12x\" for t is not a decimal integer\n"
         "ERROR: Logfile unchanged.\n" + refused,
         false},
        {"after an update that wrote the log: exported",
         {"u", "100", "200", kMax, "e", "csv", "x.out"},
         0,
         "Korvel WARNING: korvel Can't remove t.old updating log file\n"
         "Korvel WARNING: korvel Can't rename t.log to t.old updating log file\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const Result r = run_korvel(words({dir.path, "t", std::to_string(kNewest)}, c.commands));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, warnings + c.err);
        EXPECT_EQ(file_exists(dir.file("x.out")), c.status == 0);
        EXPECT_EQ(file_exists(dir.file("t.log")), c.log_after);
        EXPECT_FALSE(file_exists(dir.file("t.old")));
        EXPECT_EQ(file_exists(dir.file("g.png")), c.commands[0] == "i");
        if (c.commands[2] == "-") {
            EXPECT_EQ(r.out, "");
        }
    }
}

// A log on disk whose line 1 carries the fresh mark (an in word that begins
// with x) has rows but no sample: json says null, prom gives no time.
TEST(ExportCommand, FreshMarkOnDisk) {
    KORVEL_NEED_TOOL(jq, "jq");
    TempDir dir;
    write_file(dir.file("t.log"), std::to_string(kNewest) + " x123 456\n" +
                                      std::to_string(kNewest) + " 10 20 30 40\n" +
                                      std::to_string(kNewest - 300) + " 0 0 0 0\n");
    const Result r = run_korvel({dir.path, "t", std::to_string(kNewest), "e", "json", "-", "e",
                                 "prom", "t.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Result q = run_program({jq, "-c", "[.sample, [.rows[] | .sampled]]"}, r.out);
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.out, "[null,[false,true]]\n");
    const std::string prom = read_file(dir.file("t.prom"));
    EXPECT_EQ(prom.find("korvel_sample_timestamp_seconds"), std::string::npos) << prom;
    EXPECT_NE(prom.find("korvel_rows{target=\"t\"} 2\n"), std::string::npos) << prom;
}

// A target's first samples: the rows from before them (the fresh history's
// zeros, and the first update's, which has nothing to subtract from) are
// marked as such, the rest are data, as csv, json and sqlite read them.
TEST(ExportCommand, RowsBeforeTheHistoryBegan) {
    KORVEL_NEED_TOOL(python, "python3");
    KORVEL_NEED_TOOL(sqlite, "sqlite3");
    TempDir dir;
    const std::string in[] = {"1000", "31000", "31000", "61000"};
    for (int k = 0; k < 4; ++k) {
        const Result r = run_korvel({dir.path, "t", std::to_string(kNewest + 300 * k), "u", in[k],
                                     in[k], kMax});
        ASSERT_NE(r.status, 1) << r.err;
    }
    const Result r = run_korvel({dir.path, "t", "e", "csv", "h.csv", "e", "json", "h.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Oldest first: the rows are data from the first that is not all zeros.
    const LogFile log = read_log_text(read_file(dir.file("t.log")));
    std::string flags;
    bool data = false;
    for (std::size_t i = log.rows.size(); i-- > 0;) {
        const LogRow& row = log.rows[i];
        data = data || row.in != 0 || row.out != 0 || row.in_peak != 0 || row.out_peak != 0;
        flags += data ? '1' : '0';
    }
    ASSERT_EQ(flags.substr(flags.size() - 3), "111") << "the rates of the second update on";
    ASSERT_GT(flags.find('1'), 2000u) << "the fresh history's zeros";

    const Result csv = run_program(
        {python, "-c",
         "import csv, json, sys\n"
         "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
         "doc = json.load(open(sys.argv[2]))\n"
         "assert [r['sampled'] for r in rows] == ['1' if r['sampled'] else '0' "
         "for r in doc['rows']]\n"
         "print(''.join(r['sampled'] for r in rows))\n",
         dir.file("h.csv"), dir.file("h.json")});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, flags + "\n");

    const Result sql = run_program({sqlite, ":memory:"},
                                   ".import --csv " + dir.file("h.csv") + " history\n"
                                   "SELECT count(*) FROM history WHERE sampled = '1';\n");
    ASSERT_EQ(sql.status, 0) << sql.err;
    EXPECT_EQ(sql.out, std::to_string(std::count(flags.begin(), flags.end(), '1')) + "\n");
}

// The file is put in place as an image is: a link of the run's own account
// is followed and the file it leads to replaced, another account's link is
// refused, and the target's own files are never overwritten.
TEST(ExportCommand, WhatStandsAtTheName) {
    TempDir dir;
    start_target(dir);
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    write_file(dir.file("elsewhere/victim"), "keep me\n");
    ASSERT_EQ(::symlink("elsewhere/victim", dir.file("link.csv").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere/planted", dir.file("dangling.csv").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("dir.csv").c_str(), 0755), 0);

    const Result r = run_korvel({dir.path, "t", std::to_string(kNewest), "e", "csv", "link.csv",
                                 "e", "csv", "dangling.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = "time,seconds,in,out,in_peak,out_peak,sampled\n";
    EXPECT_EQ(read_file(dir.file("elsewhere/victim")).rfind(header, 0), 0u);
    EXPECT_EQ(read_file(dir.file("elsewhere/planted")).rfind(header, 0), 0u);
    struct stat st {};
    for (const char* name : {"link.csv", "dangling.csv"}) {
        ASSERT_EQ(::lstat(dir.file(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }

    const std::string log_before = read_file(dir.file("t.log"));
    const Result own = run_korvel({dir.path, "t", std::to_string(kNewest), "e", "csv", "t.log"});
    EXPECT_EQ(own.status, 1);
    EXPECT_EQ(own.err, "korvel: one of the target's own files\n"
                       "Korvel Error: Can't open t.log for write\n");
    EXPECT_EQ(read_file(dir.file("t.log")), log_before);

    if (::geteuid() == 0) {
        write_file(dir.file("elsewhere/private"), "keep me\n");
        ASSERT_EQ(::symlink("elsewhere/private", dir.file("other.csv").c_str()), 0);
        ASSERT_EQ(::lchown(dir.file("other.csv").c_str(), 65534, 65534), 0);
        const Result other =
            run_korvel({dir.path, "t", std::to_string(kNewest), "e", "csv", "other.csv"});
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.err, "korvel: link owned by another account\n"
                             "Korvel Error: Can't open other.csv for write\n");
        EXPECT_EQ(read_file(dir.file("elsewhere/private")), "keep me\n");
    }

    const Result blocked =
        run_korvel({dir.path, "t", std::to_string(kNewest), "e", "csv", "dir.csv", "e", "csv",
                    "after.csv"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "korvel: Is a directory\nKorvel Error: Can't open dir.csv for write\n");
    EXPECT_FALSE(file_exists(dir.file("after.csv")));
}

}  // namespace
}  // namespace korvel::testing
