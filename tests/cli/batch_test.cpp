// korvel --batch through the binary: each line's run against the same words
// run as a separate process in a fresh copy of the same directory (files,
// summary lines, messages, statuses), the bad-input table, and the order of
// the flushes, renames and replies as strace sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/cli_shell.h"
#include "cli/reliability/history_fixture.h"
#include "korvel/shard.h"
#include "korvel_run.h"
#include "program_run.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::Result;
using testing::run_korvel;
using testing::sh_word;
using testing::TempDir;
using testing::write_file;

constexpr unsigned kSeed = 20251225;
constexpr int kRandomLines = 160;

std::string line_of(const std::vector<std::string>& words) {
    std::string line;
    // Quoted as for sh, which a batch line reads the same way.
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + sh_word(w);
    return line;
}

// Each of the run's message lines after "line N: ", the last one ended.
std::string prefixed(int line, const std::string& err) {
    std::string out;
    std::istringstream in(err);
    std::string l;
    while (std::getline(in, l)) out += "line " + std::to_string(line) + ": " + l + "\n";
    return out;
}

std::string reply_of(int status) {
    return status == 0 ? "OK\n" : "ERROR " + std::to_string(status) + "\n";
}

// Every file under `root`, by its path, with its bytes ("" for a directory).
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        files[rel] = e.is_regular_file() ? read_file(e.path().string()) : std::string("dir");
    }
    return files;
}

// A billing store started at the seeded log's newest sample, in UTC (the
// zone the tests' runs have), that has counted nothing yet.
std::string fresh_store() {
    const std::string t = std::to_string(testing::kSeedTime);
    return "korvel-bill 1\nzone UTC\nstart " + t + "\ncounted " + t +
           "\nmonth 2023-11 1698796800 1701388800 0 0 0 0\nin\nout\nmax\nsum\n";
}

// The starting directories: full logs with backups, two of them keeping a
// billing store and one a damaged store, one damaged log with a good
// backup, one log with rows out of order (a message without its newline),
// and a subdirectory for images.
void seed(const std::string& root) {
    fs::create_directories(root + "/a/img");
    fs::create_directories(root + "/b");
    const std::string log = testing::seeded_log();
    for (const char* t : {"a/t1", "a/t2", "b/t3"}) {
        write_file(root + "/" + t + ".log", log);
        write_file(root + "/" + t + ".old", log);
    }
    write_file(root + "/a/t1.bill", fresh_store());
    write_file(root + "/b/t3.bill", fresh_store());
    write_file(root + "/a/t2.bill", "korvel-bill 1\n");
    write_file(root + "/a/bad.log", log.substr(0, 4000) + "garbage\n" + log.substr(4000));
    write_file(root + "/a/bad.old", log);
    std::istringstream in(log);
    std::string first, second, third, rest, l;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    while (std::getline(in, l)) rest += l + "\n";
    write_file(root + "/b/order.log", first + "\n" + third + "\n" + second + "\n" + rest);
}

// One random run's words: a target (often the one before), a sample time,
// then a few commands from the ones a fleet uses and some it should not,
// each update given `sends` times in a row.
std::vector<std::string> random_words(std::mt19937& rng, int64_t& t, std::string& last,
                                      int sends = 1) {
    static const char* const kTargets[] = {"a t1", "a t2", "b t3", "a bad", "b order", "nosuch t4"};
    std::string target = last;
    if (last.empty() || rng() % 3 != 0) target = kTargets[rng() % std::size(kTargets)];
    last = target;
    const std::size_t space = target.find(' ');
    std::vector<std::string> w{target.substr(0, space), target.substr(space + 1)};
    t += 60 + static_cast<int64_t>(rng() % 600);
    w.push_back(std::to_string(t));
    const int commands = 1 + static_cast<int>(rng() % 4);
    const auto update = [&w, sends](std::initializer_list<std::string> words) {
        for (int k = 0; k < sends; ++k) w.insert(w.end(), words);
    };
    for (int k = 0; k < commands; ++k) {
        switch (rng() % 14) {
            case 0:
            case 1:
            case 2:
                update({"u", testing::counter_at(t, 1000000), testing::counter_at(t, 5000000),
                        "12500000"});
                break;
            case 3: update({"g", std::to_string(rng() % 9000), "77", "12500000"}); break;
            case 4:
                w.insert(w.end(), {"p", "img/day" + std::to_string(rng() % 3) + ".png", "125000",
                                   "125000", "60", "40", "1", "1", "0", "300", "1", "4", "1"});
                break;
            case 5: w.insert(w.end(), {"e", rng() % 2 ? "csv" : "prom", "-"}); break;
            case 6: w.insert(w.end(), {"e", "json", "out.json"}); break;
            case 7: update({"r", "100", "200", "125000"}); break;
            case 8: w.insert(w.end(), {"-z", "k", "1024", "l", "[it's", "\"quoted\"]"}); break;
            case 9: w.push_back(rng() % 2 ? "xyz" : "u"); break;  // unknown, or too few words
            case 10:
                w.insert(w.end(), {"t", std::to_string(t - 86400)});
                update({"u", "1", "2", "3"});
                break;
            case 11: w.push_back("B"); break;
            case 12:
                w.insert(w.end(), {"e", rng() % 2 ? "billing" : "billing-json", "-"});
                break;
            default: w.insert(w.end(), {"i", "img/week.png", "1", "1", "30", "30", "1", "1", "1",
                                        "1800", "0", "2", "1"});
        }
    }
    return w;
}

TEST(Batch, EachLineAsASeparateProcessWouldRunIt) {
    TempDir scratch;
    const std::string work = scratch.file("w");
    std::mt19937 rng(kSeed);
    int64_t t = testing::kSeedTime;
    std::string last;
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < kRandomLines; ++i) runs.push_back(random_words(rng, t, last));

    // Separate processes, one after another, in the working copy.
    seed(work);
    std::string expected_out, expected_err, input;
    int line = 0;
    for (const auto& words : runs) {
        if (line % 17 == 5) {  // comments and blank lines are skipped, but counted
            input += "# a comment\n\n";
            line += 2;
        }
        ++line;
        input += line_of(words) + "\n";
        std::vector<std::string> w = words;
        w[0] = work + "/" + w[0];
        const Result r = run_korvel(w);
        expected_out += r.out + reply_of(r.status);
        expected_err += prefixed(line, r.err);
    }
    const std::map<std::string, std::string> separate = tree_of(work);

    // The same lines through one batch, in a fresh copy at the same place.
    fs::remove_all(work);
    seed(work);
    std::string absolute;
    std::istringstream lines(input);
    for (std::string l; std::getline(lines, l);) {
        absolute += l.empty() || l[0] == '#' ? l + "\n" : sh_word(work) + "/" + l + "\n";
    }
    // The directory word becomes work/'a': one word all the same.
    write_file(scratch.file("input"), absolute);
    const Result b = run_korvel({"--batch", scratch.file("input")});
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.out, expected_out);
    EXPECT_EQ(b.err, expected_err);
    EXPECT_EQ(tree_of(work), separate);
    // The stores were kept, and B started others.
    EXPECT_NE(separate.at("a/t1.bill"), fresh_store());
    EXPECT_NE(separate.at("b/t3.bill"), fresh_store());
    EXPECT_EQ(separate.at("a/t2.bill"), "korvel-bill 1\n");
    EXPECT_TRUE(separate.count("b/order.bill") + separate.count("a/bad.bill") > 0);
}

// Every update of the lines above sent twice in a row, as separate
// processes and in one batch: line 1 holds each update's sample by the time
// it comes again, so the files, summary lines, replies and statuses are
// those of the lines with every update sent once.
TEST(Batch, EveryUpdateSentTwiceIsRecordedOnce) {
    TempDir scratch;
    const std::string work = scratch.file("w");
    std::vector<std::vector<std::string>> runs[2];  // each update once, and twice
    for (int sends = 1; sends <= 2; ++sends) {
        std::mt19937 rng(kSeed);
        int64_t t = testing::kSeedTime;
        std::string last;
        for (int i = 0; i < kRandomLines; ++i) {
            std::vector<std::string> words = random_words(rng, t, last, sends);
            words[0] = work + "/" + words[0];
            runs[sends - 1].push_back(words);
        }
    }
    std::string out[2];
    std::map<std::string, std::string> tree[2];
    for (int k = 0; k < 2; ++k) {
        fs::remove_all(work);
        seed(work);
        for (const auto& words : runs[k]) {
            const Result r = run_korvel(words);
            out[k] += r.out + reply_of(r.status);
        }
        tree[k] = tree_of(work);
    }
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(tree[1], tree[0]);

    fs::remove_all(work);
    seed(work);
    std::string input;
    for (const auto& words : runs[1]) input += line_of(words) + "\n";
    write_file(scratch.file("input"), input);
    const Result b = run_korvel({"--batch", scratch.file("input")});
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.out, out[0]);
    EXPECT_EQ(tree_of(work), tree[0]);
}

TEST(Batch, BadInput) {
    const std::string mib_line = std::string(1 << 20, ' ') + "--version";
    const std::string version = "korvel " KORVEL_TEST_VERSION "\n";
    struct Case {
        const char* why;
        std::string input;
        std::string out;
        std::string err;
    } const cases[] = {
        {"an unterminated quote", "d t 'x\n--version\n", "ERROR 1\n" + version + "OK\n",
         "line 1: Korvel ERROR: Can't read line 1: an unterminated quote, sorry!\n"},
        {"an unterminated double quote, no newline at the end", "d \"t", "ERROR 1\n",
         "line 1: Korvel ERROR: Can't read line 1: an unterminated quote, sorry!\n"},
        {"a NUL byte", std::string("--version\n--ver\0sion\n", 20), version + "OK\nERROR 1\n",
         "line 2: Korvel ERROR: Can't read line 2: a NUL byte, sorry!\n"},
        {"a line of 1 MiB and one byte", " " + mib_line.substr(1) + "x\n--version\n",
         "ERROR 1\n" + version + "OK\n",
         "line 1: Korvel ERROR: Can't read line 1: longer than 1 MiB, sorry!\n"},
        {"only comments and blanks", "# one\n   \n\t# two\n\n", "", ""},
        {"a missing directory", "# first\nnosuch t\n", "ERROR 1\n",
         "line 2: Korvel ERROR: Chdir to nosuch failed ...\n"},
        {"a batch inside a batch", "--batch -\n", "ERROR 1\n",
         "line 1: Korvel ERROR: Can't run a batch inside a batch, sorry!\n"},
        {"too few words: the usage", "d\n", "ERROR 1\n", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(dir.file("input"), c.input);
        const Result r = run_korvel({"--batch", dir.file("input")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        if (!c.err.empty() || c.out.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_NE(r.err.find("\nline 1: Usage: korvel directory basename"), std::string::npos)
                << r.err;
        }
    }
    // A line of exactly 1 MiB is still one.
    write_file(dir.file("input"), std::string((1 << 20) - 9, ' ') + "--version\n");
    EXPECT_EQ(run_korvel({"--batch", dir.file("input")}).out, version + "OK\n");

    // Input that is a directory cannot be read: the batch fails.
    const Result d = run_korvel({"--batch", dir.path});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "Korvel ERROR: korvel can't read " + dir.path + ": Is a directory\n");

    // 100,000 lines: each numbered, memory flat (bench/run measures it).
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "nosuch t\n";
    write_file(dir.file("input"), many);
    const Result m = run_korvel({"--batch", dir.file("input")});
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.out.size(), 100000 * std::string("ERROR 1\n").size());
    EXPECT_NE(m.err.find("\nline 100000: Korvel ERROR: Chdir to nosuch failed ...\n"),
              std::string::npos);
}

// The same target twice in a row: the second line sees the first's files,
// and the backup holds the first result, as with separate runs.
TEST(Batch, TheSameTargetTwiceInARowAndTwiceInOneRun) {
    TempDir sep, bat;
    for (const TempDir* d : {&sep, &bat}) {
        write_file(d->file("t.log"), testing::seeded_log());
        write_file(d->file("t.old"), testing::seeded_log());
    }
    const int64_t t1 = testing::kSeedTime + 300, t2 = t1 + 300, t3 = t2 + 300, t4 = t3 + 300;
    const auto update = [](const std::string& dir, int64_t t) {
        return std::vector<std::string>{dir, "t", std::to_string(t), "u",
                                        testing::counter_at(t, 1000000),
                                        testing::counter_at(t, 5000000), "12500000"};
    };
    ASSERT_EQ(run_korvel(update(sep.path, t1)).status, 0);
    ASSERT_EQ(run_korvel(update(sep.path, t2)).status, 0);
    std::vector<std::string> twice = update(sep.path, t3);
    const std::vector<std::string> more = update(sep.path, t4);
    twice.insert(twice.end(), {"t", std::to_string(t4)});
    twice.insert(twice.end(), more.begin() + 3, more.end());
    ASSERT_EQ(run_korvel(twice).status, 0);

    std::vector<std::string> batch_twice = twice;
    batch_twice[0] = bat.path;
    write_file(bat.file("input"), line_of(update(bat.path, t1)) + "\n" +
                                      line_of(update(bat.path, t2)) + "\n" +
                                      line_of(batch_twice) + "\n");
    const Result r = run_korvel({"--batch", bat.file("input")});
    EXPECT_EQ(r.out, "OK\nOK\nOK\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(bat.file("t.log")), read_file(sep.file("t.log")));
    EXPECT_EQ(read_file(bat.file("t.old")), read_file(sep.file("t.old")));
}

// With no more descriptors than separate runs do with (7 to 9: the standard
// three, the run's directory, its lock, and an update's directory and
// temporary, or an image's directory and temporary), each line still does
// what its separate run does, read from FILE or from standard input: an
// update the group has no room for is written as a separate run writes it.
TEST(Batch, WithTheDescriptorsOfASeparateRun) {
    const auto seed_three = [](const TempDir& d) {
        fs::create_directories(d.file("img"));
        for (int k = 0; k < 3; ++k) {
            write_file(d.file("t" + std::to_string(k) + ".log"), testing::seeded_log());
            write_file(d.file("t" + std::to_string(k) + ".old"), testing::seeded_log());
        }
        write_file(d.file("t1.bill"), fresh_store());
    };
    const auto words_of = [](const TempDir& d, int k) {
        const int64_t t = testing::kSeedTime + testing::kSampleStep;
        return std::vector<std::string>{
            d.path, "t" + std::to_string(k), std::to_string(t), "u",
            testing::counter_at(t, 1000000), testing::counter_at(t, 5000000), "12500000", "p",
            "img/day" + std::to_string(k) + ".png", "125000", "125000", "60", "40", "1", "1",
            "0", "300", "1", "4", "1"};
    };
    for (const rlim_t limit : {rlim_t{7}, rlim_t{8}, rlim_t{9}}) {
        for (const bool from_file : {true, false}) {
            SCOPED_TRACE(std::to_string(limit) + (from_file ? " descriptors, FILE" : " descriptors, stdin"));
            TempDir sep, bat, scratch;
            seed_three(sep);
            seed_three(bat);
            testing::ChildSetup setup;
            setup.descriptor_limit = limit;
            std::string expected_out, expected_err, input;
            for (int k = 0; k < 3; ++k) {
                const Result r = testing::run_child(words_of(sep, k), setup, scratch);
                if (limit == 9) {
                    EXPECT_EQ(r.status, 0) << r.err;
                }
                expected_out += r.out + reply_of(r.status);
                expected_err += prefixed(k + 1, r.err);
                input += line_of(words_of(bat, k)) + "\n";
            }
            write_file(scratch.file("input"), input);
            std::vector<std::string> batch{"--batch", scratch.file("input")};
            if (!from_file) {
                setup.in_path = scratch.file("input");
                batch.pop_back();
            }
            const Result b = testing::run_child(batch, setup, scratch);
            EXPECT_EQ(b.status, 0);
            EXPECT_EQ(b.out, expected_out);
            EXPECT_EQ(b.err, expected_err);
            EXPECT_EQ(tree_of(bat.path), tree_of(sep.path));
        }
    }
}

// strace's view: a staged temporary is renamed only after a successful
// syncfs since it was written, a staged billing store right after its log,
// and an OK is written only after a syncfs since the last rename. The stores
// add no flush: the same lines over targets without stores make as many.
// One list of 10,000 targets split four ways: every line in exactly one
// shard, the one its target's hash names, the same on every run; the other
// shards reply SKIP in its place, and comment lines get no reply.
TEST(Batch, ShardsSplitOneListOnce) {
    constexpr int kTargets = 10000;
    constexpr uint64_t kShards = 4;
    TempDir dir;
    std::string input = "# a site-wide list\n";
    std::vector<uint64_t> shard_of_line;
    for (int i = 0; i < kTargets; ++i) {
        const std::string directory = dir.file("d" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directory(directory);
        const std::string name = "t" + std::to_string(i);
        input += line_of({directory, name}) + "\n";
        shard_of_line.push_back(target_hash(directory, name) % kShards + 1);
    }
    // A line that is not run has no words: its shard is that of two empty ones.
    input += "d t 'x\n";
    const uint64_t unread_shard = target_hash("", "") % kShards + 1;
    write_file(dir.file("input"), input);

    std::vector<int> runs_of_line(kTargets, 0);
    for (uint64_t shard = 1; shard <= kShards; ++shard) {
        const std::string word = std::to_string(shard) + "/" + std::to_string(kShards);
        SCOPED_TRACE(word);
        const Result r = run_korvel({"--batch", "--shard", word, dir.file("input")});
        ASSERT_EQ(r.status, 0);
        // The same replies a second time: the share is fixed.
        EXPECT_EQ(run_korvel({"--batch", "--shard", word, dir.file("input")}).out, r.out);
        std::vector<std::string> replies;
        std::istringstream out(r.out);
        for (std::string reply; std::getline(out, reply);) replies.push_back(reply);
        ASSERT_EQ(replies.size(), kTargets + 1u);
        int ran = 0;
        for (std::size_t line = 0; line < kTargets; ++line) {
            const bool mine = shard_of_line[line] == shard;
            EXPECT_EQ(replies[line], mine ? "OK" : "SKIP") << "line " << line + 2;
            if (replies[line] == "OK") {
                ++runs_of_line[line];
                ++ran;
            }
        }
        EXPECT_EQ(replies.back(), shard == unread_shard ? "ERROR 1" : "SKIP");
        // FNV-1a spreads the names evenly: about 2,500 each (a binomial spread of
        // some 43 around it for the test's random directory).
        EXPECT_NEAR(ran, kTargets / 4, kTargets / 40);
    }
    EXPECT_EQ(std::count(runs_of_line.begin(), runs_of_line.end(), 1), kTargets);
}

// A shard that is no I/N ends the batch before it reads a line; --shard
// without its word, or a word after FILE, is a wrong invocation.
TEST(Batch, BadShard) {
    TempDir dir;
    write_file(dir.file("input"), "--version\n");
    const std::string bad = ": give I/N, whole numbers with 1 <= I <= N <= 1000000, sorry!\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;  // empty: the usage message
    } const cases[] = {
        {{"--batch", "--shard", "0/4", dir.file("input")}, "Korvel ERROR: Bad shard \"0/4\"" + bad},
        {{"--batch", "--shard", "5/4", dir.file("input")}, "Korvel ERROR: Bad shard \"5/4\"" + bad},
        {{"--batch", "--shard", "1/0"}, "Korvel ERROR: Bad shard \"1/0\"" + bad},
        {{"--batch", "--shard", "1/1000001"}, "Korvel ERROR: Bad shard \"1/1000001\"" + bad},
        {{"--batch", "--shard", "two/4"}, "Korvel ERROR: Bad shard \"two/4\"" + bad},
        {{"--batch", "--shard", ""}, "Korvel ERROR: Bad shard \"\"" + bad},
        {{"--batch", "--shard"}, ""},
        {{"--batch", "--shard", "1/4", dir.file("input"), "more"}, ""},
        {{"--batch", dir.file("input"), "--shard", "1/4"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        const Result r = run_korvel(c.words);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (c.err.empty()) {
            EXPECT_EQ(r.err.rfind("korvel for quasten", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(Batch, RenamesAfterTheFlushAndRepliesAfterTheSecond) {
    KORVEL_NEED_TOOL(strace, "strace");
    // The lines for `dir`: six targets, t0 to t2 keeping stores when
    // `stores`, each updated once; t0 to t2 once more, which settles a row.
    const auto run_traced = [&strace](const TempDir& dir, bool stores) {
        std::string input;
        const auto update = [&](int i, int64_t at, const std::string& in, const std::string& out) {
            input += line_of({dir.path, "t" + std::to_string(i), std::to_string(at), "u", in, out,
                              "12500000"}) + "\n";
        };
        const int64_t at = testing::kSeedTime + 300;
        for (int i = 0; i < 6; ++i) {
            const std::string t = "t" + std::to_string(i);
            write_file(dir.file(t + ".log"), testing::seeded_log());
            write_file(dir.file(t + ".old"), testing::seeded_log());
            if (stores && i < 3) write_file(dir.file(t + ".bill"), fresh_store());
            update(i, at, testing::counter_at(at, 1000000), testing::counter_at(at, 5000000));
            if (i == 3) update(0, at + 300, "1", "2");
        }
        for (int i = 1; i < 3; ++i) {
            update(i, at + 300, testing::counter_at(at + 300, 1000000),
                   testing::counter_at(at + 300, 5000000));
        }
        write_file(dir.file("input"), input);
        // LeakSanitizer cannot run under ptrace; the rest of the sanitizers can.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        const Result r = testing::run_program(
            {"/usr/bin/env", options, strace, "-f", "-qq", "-o", dir.file("trace"), "-e",
             "trace=openat,syncfs,fdatasync,fsync,renameat,renameat2,rename,write",
             testing::korvel_binary(), "--batch", dir.file("input")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "OK\nOK\nOK\nOK\nOK\nOK\nOK\nOK\nOK\n");
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines;
        std::ifstream trace(dir.file("trace"));
        for (std::string l; std::getline(trace, l);) lines.push_back(l);
        return lines;
    };
    // The name before ".tmp" in a traced call's first quoted ".tmp" name.
    const auto temporary = [](const std::string& l) {
        const std::size_t end = l.find(".tmp\"");
        const std::size_t begin = l.rfind('"', end - 1) + 1;
        return l.substr(begin, end - begin);
    };
    const auto is_sync = [](const std::string& l) {
        return l.find("syncfs(") != std::string::npos || l.find("fsync(") != std::string::npos ||
               l.find("fdatasync(") != std::string::npos;
    };

    TempDir with, without;
    const std::vector<std::string> traced = run_traced(with, true);
    std::map<std::string, int> written_at;  // temporary -> its create
    int last_sync = -1, last_rename = -1, renames = 0, store_renames = 0, oks = 0;
    std::string renamed_before;  // the temporary the rename before this one renamed
    for (int n = 0; n < static_cast<int>(traced.size()); ++n) {
        const std::string& l = traced[static_cast<std::size_t>(n)];
        if (l.find("syncfs(") != std::string::npos && l.find("= 0") != std::string::npos) {
            last_sync = n;
        } else if (l.find("openat(") != std::string::npos && l.find(".tmp\"") != std::string::npos &&
                   l.find("O_CREAT") != std::string::npos) {
            written_at[temporary(l)] = n;
        } else if (l.find("renameat") != std::string::npos && l.find(".tmp\"") != std::string::npos &&
                   l.find(".old\"") == std::string::npos) {
            // A temporary taking its name; the old log's rename from the
            // temporary's name over the backup follows it.
            const std::string t = temporary(l);
            ASSERT_TRUE(written_at.count(t)) << l;
            EXPECT_GT(last_sync, written_at[t]) << "renamed before a flush covered it: " << l;
            if (t.ends_with(".bill")) {
                EXPECT_EQ(renamed_before + ".bill", t) << "a store not right after its log: " << l;
                ++store_renames;
            }
            renamed_before = t;
            last_rename = n;
            ++renames;
        } else if (l.find("write(1,") != std::string::npos && l.find("OK") != std::string::npos) {
            EXPECT_GT(last_sync, last_rename) << "a reply before the second flush: " << l;
            ++oks;
        }
    }
    EXPECT_EQ(renames, 12);
    EXPECT_EQ(store_renames, 3);
    EXPECT_GT(oks, 0);
    const std::vector<std::string> bare = run_traced(without, false);
    EXPECT_EQ(std::count_if(traced.begin(), traced.end(), is_sync),
              std::count_if(bare.begin(), bare.end(), is_sync));
}

}  // namespace
}  // namespace korvel
