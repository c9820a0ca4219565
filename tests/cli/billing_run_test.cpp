// The billing store through the built binary: a month and a half of
// five-minute samples fed one run at a time, the report after each update
// compared with the percentiles computed from every row the rule counts in
// the log that run left; a run killed between its two renames; and what B,
// the updates and the exports say of stores missing, damaged, in another
// zone or in the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "billing_oracle.h"
#include "billing_traffic.h"
#include "child_process.h"
#include "korvel_run.h"
#include "program_run.h"
#include "sanitizer.h"

namespace korvel::testing {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
const std::string kMax = "9000000000000000000";

// Counters of any width are the log's; these reach some 10^25.
__extension__ typedef unsigned __int128 Counter;

std::string text_of(Counter v) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return digits;
}

// The rows of a log's text, newest first: all of them, since the oldest
// tell where the history began.
std::vector<OracleRow> rows_of(const std::string& log) {
    std::vector<OracleRow> rows;
    const char* p = log.c_str();
    p = std::strchr(p, '\n');  // past the sample
    while (p != nullptr && *++p != '\0') {
        OracleRow r;
        char* end = nullptr;
        int64_t* fields[] = {&r.time, &r.in, &r.out, &r.in_peak, &r.out_peak};
        for (int64_t* field : fields) {
            *field = std::strtoll(p, &end, 10);
            p = end;
        }
        rows.push_back(r);
        p = std::strchr(p, '\n');
    }
    return rows;
}

struct Feed {
    const char* why;
    const char* zone;  // the runs' TZ, which B records
    int64_t start;     // B's run; the samples follow
    int64_t days;
    uint64_t seed;
    int64_t silence_at;  // no samples for `silence_hours` from here; 0: none
    int64_t silence_hours;
    int64_t behind_at;  // the store as it was here is put back `behind_hours` later; 0: never
    int64_t behind_hours;
    int64_t reset_at;  // the counters start again from 0 here; 0: never
    // Report fields that show the calendar and the gaps were met.
    struct Check {
        const char* month;
        int column;
        const char* value;  // "+" for any value above 0
    };
    std::vector<Check> checks;
};

constexpr int kIntervals = 1;
constexpr int kExpected = 2;
constexpr int kMissed = 3;

std::map<std::string, std::string> zone_env(const char* zone) { return {{"TZ", zone}}; }

void feed_and_compare(const Feed& f) {
    TempDir dir;
    BillingTraffic traffic(f.seed);
    const auto env = zone_env(f.zone);
    // A log and a backup (their first runs warn of the files missing), then
    // the store, from the first interval after the newest sample.
    Result r = run_korvel({dir.path, "t", std::to_string(f.start - 600), "u", "0", "0", kMax}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_korvel({dir.path, "t", std::to_string(f.start - 300), "u", "0", "0", kMax, "B"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const int64_t first = (f.start - 300 + 299) / 300 * 300;
    BillingOracle oracle{f.zone, first, first, {}};

    Counter in_counter = 0, out_counter = 0;
    int64_t t = f.start - 300;
    bool silent_done = false, reset_done = false, put_back = false;
    std::string kept_store;
    BillingOracle kept_oracle;
    int64_t updates = 0;
    while (t < f.start + f.days * kDay) {
        const int64_t previous = t;
        t = traffic.next_time(t);
        if (f.silence_at && !silent_done && t >= f.silence_at) {
            t += f.silence_hours * kHour;
            silent_done = true;
        }
        const auto [in, out] = traffic.next_rates();
        const auto seconds = static_cast<Counter>(t - previous);
        in_counter += static_cast<Counter>(in) * seconds;
        out_counter += static_cast<Counter>(out) * seconds;
        // A counter that starts again from 0 gives a rate below 0 once.
        if (f.reset_at && !reset_done && t >= f.reset_at) {
            in_counter = out_counter = 1000;
            reset_done = true;
        }
        if (f.behind_at && kept_store.empty() && t >= f.behind_at) {
            kept_store = read_file(dir.file("t.bill"));
            kept_oracle = oracle;
        }
        // A store put back as it was, as from a backup: more than the
        // first tier behind the log.
        if (!kept_store.empty() && !put_back && t >= f.behind_at + f.behind_hours * kHour) {
            write_file(dir.file("t.bill"), kept_store);
            oracle = kept_oracle;
            put_back = true;
        }

        r = run_korvel({dir.path, "t", std::to_string(t), "u", text_of(in_counter),
                        text_of(out_counter), kMax, "e", "billing", "-"},
                       env);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "") << "after the sample at " << t;
        oracle.see(rows_of(read_file(dir.file("t.log"))));
        ASSERT_EQ(r.out, oracle.csv()) << "after the sample at " << t;
        ++updates;
    }
    EXPECT_GT(updates, f.days * 200);  // some 288 a day, less the holes
    for (const Feed::Check& c : f.checks) {
        const std::string v = csv_field(r.out, c.month, c.column);
        if (std::string(c.value) == "+") {
            // A whole number above 0: not "0", nor an empty field, nor "no line".
            const bool above_zero = !v.empty() && v[0] != '0' &&
                                    v.find_first_not_of("0123456789") == std::string::npos;
            EXPECT_TRUE(above_zero) << c.month << " column " << c.column << " is \"" << v << "\"\n"
                                    << r.out;
        } else {
            EXPECT_EQ(v, c.value) << c.month << " column " << c.column << "\n" << r.out;
        }
    }

    // The JSON says the same as the CSV, read by Python.
    KORVEL_NEED_TOOL(python, "python3");
    const Result json =
        run_korvel({dir.path, "t", std::to_string(t), "e", "billing-json", "-"}, env);
    ASSERT_EQ(json.status, 0) << json.err;
    const Result read_back = run_program(
        {python, "-c",
         "import json, sys\n"
         "doc = json.load(sys.stdin)\n"
         "names = ['month', 'intervals', 'expected', 'missed', 'in_p95', 'out_p95', 'max_p95',\n"
         "         'sum_p95', 'in_max', 'out_max', 'in_total', 'out_total']\n"
         "assert list(doc) == ['target', 'zone', 'months'], list(doc)\n"
         "assert doc['target'] == 't', doc['target']\n"
         "print(doc['zone'])\n"
         "print(','.join(names))\n"
         "for m in doc['months']:\n"
         "    assert list(m) == names, list(m)\n"
         "    print(','.join('' if m[k] is None else str(m[k]) for k in names))\n"},
        json.out);
    ASSERT_EQ(read_back.status, 0) << read_back.err;
    EXPECT_EQ(read_back.out, std::string(f.zone) + "\n" + oracle.csv());
}

TEST(BillingRun, AMonthAndAHalfMatchesEveryCountedRow) {
    const Feed feeds[] = {
        {"Berlin from the middle of October: summer time ends, 55 silent hours, a counter "
         "reset, a store put back 60 hours behind in November",
         "Europe/Berlin",
         1728726430,  // 2024-10-12 09:47:10 UTC
         46, 1, 1729400000, 55, 1731200000, 60, 1730000000,
         {{"2024-10", kExpected, "5631"},  // from 11:45 local on the 12th, the extra hour included
          {"2024-10", kMissed, "+"},
          {"2024-11", kMissed, "+"}}},
        {"a first month of 18 intervals, fewer than 20: its 95th is its largest", "UTC",
         1730413900,  // 2024-10-31 22:31:40 UTC
         1, 2, 0, 0, 0, 0, 0,
         {{"2024-10", kExpected, "18"}, {"2024-10", kIntervals, "18"}}},
    };
    for (const Feed& f : feeds) {
        SCOPED_TRACE(f.why);
#ifdef KORVEL_ASAN
        // Some 13,000 runs take a minute in Release and most of an hour
        // here; the Release suite feeds the long month.
        if (f.days > 2) continue;
#endif
        feed_and_compare(f);
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------------------
// A small target and its store: two updates, then B after the second.

constexpr int64_t kT0 = 1729000000;  // 2024-10-15 13:46:40 UTC

std::vector<std::string> update_at(const TempDir& dir, int64_t t) {
    const std::string counter = std::to_string((t - kT0 + 600) * 1000);
    return {dir.path, "t", std::to_string(t), "u", counter, counter, kMax};
}

// The words of updates at `times` in one run, as update_at's, then `after`.
std::vector<std::string> updates(std::initializer_list<int64_t> times,
                                 std::vector<std::string> after = {}) {
    std::vector<std::string> words;
    for (const int64_t t : times) {
        const std::string counter = std::to_string((t - kT0 + 600) * 1000);
        for (const std::string& w : {std::string("t"), std::to_string(t), std::string("u"), counter,
                                     counter, kMax}) {
            words.push_back(w);
        }
    }
    words.insert(words.end(), after.begin(), after.end());
    return words;
}

void target_with_store(const TempDir& dir, const std::string& zone) {
    ASSERT_EQ(run_korvel(update_at(dir, kT0 - 600)).status, 0);
    ASSERT_EQ(run_korvel(update_at(dir, kT0 - 300)).status, 0);
    const Result r = run_korvel({dir.path, "t", std::to_string(kT0 - 300), "B"}, {{"TZ", zone}});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
}

void target_alone(const TempDir& dir) {
    ASSERT_EQ(run_korvel(update_at(dir, kT0 - 600)).status, 0);
    ASSERT_EQ(run_korvel(update_at(dir, kT0 - 300)).status, 0);
}

// Line 3 is no "start" line.
const std::string kDamagedStore = "korvel-bill 1\nzone UTC\nstart x\n";

std::string line_of(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line;
    for (int k = 0; k < n; ++k) std::getline(in, line);
    return line;
}

void with_utc_store(const TempDir& dir) { target_with_store(dir, "UTC"); }

void unchanged(const TempDir& dir, const std::optional<std::string>& store) {
    EXPECT_EQ(contents(dir.file("t.bill")), store);
}

TEST(BillingRun, WhatBTheUpdatesAndTheExportsSay) {
    const std::string t0 = std::to_string(kT0);
    const std::string header = kBillingHeader;
    struct Case {
        const char* why;
        std::function<void(const TempDir&)> arrange;
        std::vector<std::string> words;  // after the directory and the base name
        std::string zone;                // the run's TZ
        int status;
        std::string err;
        std::string out;
        // What must hold of the files; `store` is the store before the run.
        std::function<void(const TempDir&, const std::optional<std::string>& store)> check;
    } const cases[] = {
        {"e billing of a target without a store", target_alone, {t0, "e", "billing", "-"}, "UTC", 1,
         "Korvel ERROR: t keeps no billing store; start one with B\n", "",
         [](const TempDir& d, const auto&) { EXPECT_FALSE(file_exists(d.file("t.bill"))); }},
        {"an update of a target without a store makes none", target_alone,
         updates({kT0}), "UTC", 0, "", "",
         [](const TempDir& d, const auto&) {
             EXPECT_FALSE(file_exists(d.file("t.bill")));
             EXPECT_FALSE(file_exists(d.file("t.bill.tmp")));
         }},
        {"B on a fresh history starts at the run's time and writes no log",
         [](const TempDir&) {}, {t0, "B", "e", "billing", "-"}, "UTC", 0,
         "Korvel WARNING: korvel could not read the primary log file for t\n"
         "Korvel WARNING: korvel The backup log file for t was invalid as well\n",
         header + "2024-10,0,0,0,,,,,,,0,0\n",
         [](const TempDir& d, const auto&) {
             EXPECT_EQ(line_of(read_file(d.file("t.bill")), 3), "start 1729000200");
             EXPECT_FALSE(file_exists(d.file("t.log")));
         }},
        {"B where a store is: left as it is", with_utc_store,
         {std::to_string(kT0 + 900), "B"}, "UTC", 0, "", "",
         unchanged},
        {"B where a damaged store is: left as it is",
         [](const TempDir& d) {
             target_alone(d);
             write_file(d.file("t.bill"), kDamagedStore);
         },
         {t0, "B"}, "UTC", 0, "", "",
         [](const TempDir& d, const auto&) {
             EXPECT_EQ(read_file(d.file("t.bill")), kDamagedStore);
         }},
        {"an update with a damaged store: the log goes on, the store stays",
         [](const TempDir& d) {
             target_alone(d);
             write_file(d.file("t.bill"), kDamagedStore);
         },
         updates({kT0, kT0 + 300}), "UTC", 0,
         "Korvel WARNING: t.bill line 3 is damaged; billing not updated\n"
         "Korvel WARNING: t.bill line 3 is damaged; billing not updated\n",
         "",
         [](const TempDir& d, const auto&) {
             EXPECT_EQ(read_file(d.file("t.bill")), kDamagedStore);
             EXPECT_FALSE(file_exists(d.file("t.bill.tmp")));
             EXPECT_EQ(line_of(read_file(d.file("t.log")), 1), "1729000300 900000 900000");
         }},
        {"a month with totals but nothing counted: damaged, never written over",
         [](const TempDir& d) {
             with_utc_store(d);
             std::string store = read_file(d.file("t.bill"));
             const std::string totals = " 0 0 0 0\nin\n";
             store.replace(store.find(totals), totals.size(), " 0 0 300 -300\nin\n");
             write_file(d.file("t.bill"), store);
         },
         updates({kT0}, {"e", "billing", "-"}), "UTC", 1,
         "Korvel WARNING: t.bill line 5 is damaged; billing not updated\n"
         "Korvel ERROR: t.bill is damaged (line 5)\n",
         "",
         [](const TempDir& d, const auto&) {
             EXPECT_NE(read_file(d.file("t.bill")).find(" 0 0 300 -300\n"), std::string::npos);
         }},
        {"a fresh restart: its zero rows, and the gap before it, are missed, not traffic",
         [](const TempDir& d) {
             with_utc_store(d);
             for (int64_t i = 0; i < 10; ++i) {
                 ASSERT_EQ(run_korvel(update_at(d, kT0 + 300 * i)).status, 0);
             }
             // Log and backup lost; the samples come back three hours later.
             std::remove(d.file("t.log").c_str());
             std::remove(d.file("t.old").c_str());
             run_korvel(update_at(d, kT0 + 10800));
             run_korvel(update_at(d, kT0 + 11100));
         },
         updates({kT0 + 11400, kT0 + 11700, kT0 + 12000, kT0 + 12300, kT0 + 12600, kT0 + 12900,
                  kT0 + 13200, kT0 + 13500},
                 {"e", "billing", "-"}),
         "UTC", 0, "",
         // 44 grid intervals from the store's start, kT0 - 100, to the newest
         // counted, kT0 + 13100: 8 before the loss, 8 after the restart's
         // first sample; the 28 between (the gap and the fresh start's zero
         // rows) are missed.
         header + "2024-10,16,44,28,1000,1000,1000,2000,1000,1000,4699800,4699800\n", nullptr},
        {"e billing of a damaged store",
         [](const TempDir& d) {
             target_alone(d);
             write_file(d.file("t.bill"), kDamagedStore);
         },
         {t0, "e", "billing-json", "-"}, "UTC", 1, "Korvel ERROR: t.bill is damaged (line 3)\n", "",
         nullptr},
        {"a store kept in another zone: said once a run",
         [](const TempDir& d) { target_with_store(d, "Europe/Berlin"); },
         updates({kT0, kT0 + 300, kT0 + 600}, {"e", "billing", "-"}), "UTC", 0,
         "Korvel WARNING: t.bill counts months in the zone \"Europe/Berlin\", not in this run's "
         "\"UTC\"\n",
         header + "2024-10,1,1,0,1000,1000,1000,2000,1000,1000,300000,300000\n", nullptr},
        {"zones shown with their control characters escaped",
         [](const TempDir& d) {
             // B keeps no such zone: the store is another account's, or edited.
             target_with_store(d, "UTC");
             const std::string store = read_file(d.file("t.bill"));
             write_file(d.file("t.bill"), "korvel-bill 1\nzone UTC\x1b[2J" +
                                              store.substr(store.find("\nstart")));
         },
         updates({kT0}), "\tUTC", 0,
         "Korvel WARNING: t.bill counts months in the zone \"UTC\\x1b[2J\", not in this run's "
         "\"\\tUTC\"\n",
         "", nullptr},
        {"a TZ of nothing is a zone, the same at every run",
         [](const TempDir& d) { target_with_store(d, ""); }, updates({kT0, kT0 + 300, kT0 + 600}),
         "", 0, "", "",
         [](const TempDir& d, const auto&) {
             EXPECT_EQ(line_of(read_file(d.file("t.bill")), 2), "zone ");
         }},
        {"B with a line feed in TZ", target_alone, {t0, "B"}, "UTC\nCET", 1,
         "Korvel ERROR: korvel can't start t.bill: TZ is no zone name or rule it can keep\n", "",
         [](const TempDir& d, const auto&) { EXPECT_FALSE(file_exists(d.file("t.bill"))); }},
        {"B with a misspelt zone, which the C library would take as UTC", target_alone,
         {t0, "B"}, "Europe/Berln", 1,
         "Korvel ERROR: korvel can't start t.bill: TZ is no zone name or rule it can keep\n", "",
         [](const TempDir& d, const auto&) { EXPECT_FALSE(file_exists(d.file("t.bill"))); }},
        {"B with TZ naming a file outside the zone database", target_alone, {t0, "B"},
         ":/etc/passwd", 1,
         "Korvel ERROR: korvel can't start t.bill: TZ is no zone name or rule it can keep\n", "",
         [](const TempDir& d, const auto&) { EXPECT_FALSE(file_exists(d.file("t.bill"))); }},
        {"a store whose zone names a file outside the zone database: damaged, never read",
         [](const TempDir& d) {
             target_with_store(d, "UTC");
             const std::string store = read_file(d.file("t.bill"));
             write_file(d.file("t.bill"), "korvel-bill 1\nzone /etc/passwd" +
                                              store.substr(store.find("\nstart")));
         },
         updates({kT0, kT0 + 300, kT0 + 600}), "UTC", 0,
         "Korvel WARNING: t.bill line 2 is damaged; billing not updated\n"
         "Korvel WARNING: t.bill line 2 is damaged; billing not updated\n"
         "Korvel WARNING: t.bill line 2 is damaged; billing not updated\n",
         "", unchanged},
        {"B after a sample past the calendar",
         [](const TempDir& d) {
             write_file(d.file("t.log"), "253399622400 1 2\n253399622400 1 2 1 2\n");
         },
         {t0, "B"}, "UTC", 1,
         "Korvel ERROR: korvel can't start t.bill at 253399622400: billing months run from 1970 to "
         "9999\n",
         "", [](const TempDir& d, const auto&) { EXPECT_FALSE(file_exists(d.file("t.bill"))); }},
        {"an export over the store: refused",
         with_utc_store, {t0, "e", "billing", "t.bill"}, "UTC", 1,
         "korvel: one of the target's own files\nKorvel Error: Can't open t.bill for write\n", "",
         unchanged},
        {"an export over the store's temporary: refused",
         with_utc_store, {t0, "e", "csv", "t.bill.tmp"}, "UTC", 1,
         "korvel: one of the target's own files\nKorvel Error: Can't open t.bill.tmp for write\n",
         "",
         [](const TempDir& d, const auto&) { EXPECT_FALSE(file_exists(d.file("t.bill.tmp"))); }},
        {"e billing-json of a store that counted nothing yet",
         with_utc_store, {t0, "e", "billing-json", "-"}, "UTC", 0, "",
         "{\"target\": \"t\", \"zone\": \"UTC\", \"months\": [\n"
         "{\"month\": \"2024-10\", \"intervals\": 0, \"expected\": 0, \"missed\": 0, "
         "\"in_p95\": null, \"out_p95\": null, \"max_p95\": null, \"sum_p95\": null, "
         "\"in_max\": null, \"out_max\": null, \"in_total\": 0, \"out_total\": 0}\n]}\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        c.arrange(dir);
        if (HasFatalFailure()) return;
        const std::optional<std::string> store = contents(dir.file("t.bill"));
        std::vector<std::string> words{dir.path, "t"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Result r = run_korvel(words, {{"TZ", c.zone}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        if (c.check) c.check(dir, store);
    }
}

// Killed as the store's rename begins, after the log's (an exchange with
// the log, then the old log's rename over the backup): the log holds the
// update, the store does not, and the next update counts both, to the same
// store as runs that were never killed.
TEST(BillingRun, ARunKilledBetweenTheTwoRenamesIsCaughtUpByTheNext) {
    KORVEL_NEED_TOOL(strace, "strace");
    TempDir killed, whole;
    for (const TempDir* d : {&killed, &whole}) {
        target_with_store(*d, "UTC");
        if (HasFatalFailure()) return;
    }
    for (int k = 0; k < 12; ++k) {
        const int64_t t = kT0 + 300 * k;
        SCOPED_TRACE(t);
        ASSERT_EQ(run_korvel(update_at(whole, t)).status, 0);
        if (k != 6) {
            const Result r = run_korvel(update_at(killed, t));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            continue;
        }
        const std::string store = read_file(killed.file("t.bill"));
        std::vector<std::string> words{strace, "-qq", "-o", "/dev/null", "-e", "trace=renameat",
                                       "-e", "inject=renameat:signal=KILL:when=2", korvel_binary()};
        const std::vector<std::string> update = update_at(killed, t);
        words.insert(words.end(), update.begin(), update.end());
        const Result r = run_program(words);
        ASSERT_NE(r.status, 0) << "the run was not killed";
        EXPECT_EQ(line_of(read_file(killed.file("t.log")), 1),
                  line_of(read_file(whole.file("t.log")), 1));
        EXPECT_EQ(read_file(killed.file("t.bill")), store);
        EXPECT_TRUE(file_exists(killed.file("t.bill.tmp")));
    }
    EXPECT_EQ(read_file(killed.file("t.bill")), read_file(whole.file("t.bill")));
    EXPECT_EQ(read_file(killed.file("t.log")), read_file(whole.file("t.log")));
    EXPECT_FALSE(file_exists(killed.file("t.bill.tmp")));
    EXPECT_NE(line_of(read_file(whole.file("t.bill")), 5).find("month 2024-10"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
