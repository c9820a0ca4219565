// The manual's recovery commands, taken from its RECOVERY section as it
// writes them and run in a target's directory: each brings a damaged,
// future-dated or unreadable log back to one that the next update takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_shell.h"
#include "korvel_run.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// The example blocks of the manual's RECOVERY section, roff escapes undone.
std::vector<std::string> manual_commands() {
    const std::string page = read_file(std::string(KORVEL_SOURCE_DIR) + "/doc/korvel.1");
    const std::size_t start = page.find("\n.SH RECOVERY\n");
    const std::size_t end = page.find("\n.SH ", start + 1);
    std::vector<std::string> commands;
    bool in_example = false;
    for (std::string line : lines_of(page.substr(start, end - start))) {
        if (line == ".EX") {
            in_example = true;
        } else if (line == ".EE") {
            in_example = false;
        } else if (in_example) {
            for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
            for (std::size_t at; (at = line.find("\\(aq")) != std::string::npos;) line.replace(at, 4, "'");
            commands.push_back(line);
        }
    }
    return commands;
}

// The manual's command that begins with `start`; the test fails without one.
std::string manual(const std::string& start) {
    for (const std::string& c : manual_commands()) {
        if (c.rfind(start, 0) == 0) return c;
    }
    ADD_FAILURE() << "the manual's RECOVERY section has no \"" << start << "...\"";
    return "false";
}

TEST(Recovery, TheManualGivesTheseCommands) {
    EXPECT_EQ(manual_commands(),
              (std::vector<std::string>{"sed -i '1000d' t.log", "sed -i '1000d' t.log",
                                        "mv -T -- t.log t.log.damaged", "mv -T -- t.old t.log",
                                        "mv -T -- t.old t.log",
                                        "chmod u+rw t.log", "chown monitor t.log t.old",
                                        "mv -T -- t.log t.log.bad", "mv -T -- t.log t.log.link",
                                        "mv -T -- t.bill t.bill.damaged", "korvel . t B"}));
}

const int64_t kStart = static_cast<int64_t>(std::time(nullptr)) - 1800;

const std::string kW1 = "Korvel WARNING: korvel could not read the primary log file for t\n";
const std::string kW2 = "Korvel WARNING: korvel The backup log file for t was invalid as well\n";
const std::string kLine1000 =
    "Korvel ERROR: korvel found t's log file was corrupt\n          line 1000 is not a history "
    "row\n";

Result update(const TempDir& dir, int64_t time) {
    const std::string counter = std::to_string(time % 1000000 * 100);
    return run_korvel({dir.path, "t", std::to_string(time), "u", counter, counter, "100000000"});
}

// A log and backup as two updates leave them, then line 1000 of the log
// overwritten.
void damaged_log(const TempDir& dir) {
    update(dir, kStart);
    update(dir, kStart + 300);
    std::string text = read_file(dir.file("t.log"));
    std::size_t at = 0;
    for (int k = 1; k < 1000; ++k) at = text.find('\n', at) + 1;
    write_file(dir.file("t.log"), text.replace(at, text.find('\n', at) - at, "garbage"));
}

Result check(const TempDir& dir, bool as_nobody = false) {
    return shell(dir.path, "exec \"$KORVEL\" --check .", as_nobody);
}

bool has_row_at(const std::string& log, int64_t time) {
    return log.find("\n" + std::to_string(time) + " ") != std::string::npos;
}

// The rotation's warning after a run that found no backup to remove.
const std::string kNoBackupToRemove = "Korvel WARNING: korvel Can't remove t.old updating log file\n";

std::string head(const Result& r) { return r.out.substr(0, r.out.find(';')); }

TEST(Recovery, ADamagedLogWithAGoodBackupRecoversByItself) {
    TempDir dir;
    damaged_log(dir);
    EXPECT_EQ(head(check(dir)), "t: damaged");
    const Result next = update(dir, kStart + 600);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, kLine1000 + kW1);
    // The rate is taken from the backup's sample: the damaged log's newest
    // sample, kStart + 300, has no row of its own any more.
    EXPECT_FALSE(has_row_at(read_file(dir.file("t.log")), kStart + 300));
    EXPECT_EQ(update(dir, kStart + 900).status, 0);  // the damaged file leaves the backup
    EXPECT_EQ(head(check(dir)), "t: ok");
}

TEST(Recovery, RemovingTheLineTheCheckNamesKeepsTheNewestSample) {
    for (const bool with_backup : {true, false}) {
        SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
        TempDir dir;
        damaged_log(dir);
        if (!with_backup) {
            fs::remove(dir.file("t.old"));
            EXPECT_EQ(update(dir, kStart + 600).status, 1);  // refuses to start afresh
        }
        const Result before = check(dir);
        EXPECT_NE(before.out.find("recover: " + std::string(with_backup ? "nothing to do, or " : "") +
                                  "sed -i '1000d' t.log"),
                  std::string::npos)
            << before.out;
        const Result sed = shell(dir.path, manual("sed "));
        ASSERT_EQ(sed.status, 0) << sed.err;
        const Result next = update(dir, kStart + 600);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.err, with_backup ? "" : kNoBackupToRemove);
        EXPECT_TRUE(has_row_at(read_file(dir.file("t.log")), kStart + 300));
        EXPECT_EQ(head(check(dir)), "t: ok");
    }
}

TEST(Recovery, MovingADamagedLogAwayStartsAFreshHistory) {
    TempDir dir;
    damaged_log(dir);
    fs::remove(dir.file("t.old"));
    const std::string damaged = read_file(dir.file("t.log"));
    ASSERT_EQ(shell(dir.path, manual("mv -T -- t.log ")).status, 0);
    const Result fresh = update(dir, kStart + 600);
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.err.substr(0, kW1.size() + kW2.size()), kW1 + kW2);
    EXPECT_EQ(read_file(dir.file("t.log.damaged")), damaged);
    EXPECT_EQ(update(dir, kStart + 900).status, 0);
    EXPECT_EQ(head(check(dir)), "t: ok");
}

// A damaged billing store: the updates go on without it; moved aside, B
// starts a new one from the newest sample on, which the next updates keep.
TEST(Recovery, ADamagedBillingStoreIsMovedAsideAndStartedAgain) {
    TempDir dir;
    update(dir, kStart);
    update(dir, kStart + 300);
    write_file(dir.file("t.bill"), "korvel-bill 1\nzone UTC\nstart 0\ncounted x\n");
    const Result warned = update(dir, kStart + 600);
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, "Korvel WARNING: t.bill line 4 is damaged; billing not updated\n");
    const Result before = check(dir);
    EXPECT_EQ(head(before), "t: warning");
    EXPECT_NE(before.out.find("; restart billing: mv -T -- t.bill t.bill.damaged, then B"),
              std::string::npos)
        << before.out;

    ASSERT_EQ(shell(dir.path, manual("mv -T -- t.bill ")).status, 0);
    std::string start = manual("korvel ");
    start.replace(0, std::string("korvel").size(), "\"$KORVEL\"");
    const Result b = shell(dir.path, start);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "");
    for (const int64_t t : {kStart + 900, kStart + 1200, kStart + 1500}) {
        const Result next = update(dir, t);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.err, "");
    }
    EXPECT_EQ(head(check(dir)), "t: ok");
    const Result bill = run_korvel({dir.path, "t", std::to_string(kStart + 1500), "e", "billing", "-"});
    EXPECT_EQ(bill.status, 0) << bill.err;
    // The current month's line: intervals counted since B, none missed.
    const std::vector<std::string> lines = lines_of(bill.out);
    ASSERT_GE(lines.size(), 2u) << bill.out;
    std::vector<std::string> fields;
    std::istringstream month(lines.back());
    for (std::string f; std::getline(month, f, ',');) fields.push_back(f);
    ASSERT_GE(fields.size(), 4u) << bill.out;
    EXPECT_GT(std::atoll(fields[1].c_str()), 0) << bill.out;  // a count, not "0" nor empty
    EXPECT_EQ(fields[3], "0") << bill.out;
    EXPECT_EQ(read_file(dir.file("t.bill.damaged")), "korvel-bill 1\nzone UTC\nstart 0\ncounted x\n");
}

// A log cut short beside the backup that still holds what it lost: the
// check calls it damaged, every update (a batch's too) refuses to rotate the
// backup away and writes nothing, and the backup put back goes on.
TEST(Recovery, ALogCutShortGoesBackToItsFullBackup) {
    const struct {
        const char* why;
        const char* cut;  // the shell command that cuts t.log
        bool no_line_feed;
    } cases[] = {
        {"the first 1000 lines restored over it", "head -n 1000 t.log >cut && mv cut t.log", false},
        {"its last line feed cut off", "truncate -s -1 t.log", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        update(dir, kStart);
        update(dir, kStart + 300);
        const std::string backup = read_file(dir.file("t.old"));
        ASSERT_EQ(shell(dir.path, c.cut).status, 0);
        const std::string cut = read_file(dir.file("t.log"));

        const Result before = check(dir);
        EXPECT_EQ(before.status, 1);
        EXPECT_EQ(head(before), "t: damaged");
        const std::string rows = c.no_line_feed
                                     ? " rows, in an update's tiers; the log's last line has no "
                                       "line feed; "
                                     : "; 999 rows, not in an update's tiers; ";
        EXPECT_NE(before.out.find(rows), std::string::npos) << before.out;
        EXPECT_NE(before.out.find("; next update: refuses to replace t.old, which holds older "
                                  "history than t.log; recover: mv -T -- t.old t.log\n"),
                  std::string::npos)
            << before.out;

        const std::string refused =
            "Korvel ERROR: korvel won't replace t.old, which holds older history than t.log\n";
        const Result next = update(dir, kStart + 600);
        EXPECT_EQ(next.status, 1);
        EXPECT_EQ(next.err, refused);
        const std::string counter = std::to_string((kStart + 600) % 1000000 * 100);
        const TempDir input;
        write_file(input.file("lines"), sh_word(dir.path) + " t " + std::to_string(kStart + 600) +
                                            " u " + counter + " " + counter + " 100000000\n");
        const Result batch = run_korvel({"--batch", input.file("lines")});
        EXPECT_EQ(batch.status, 0);
        EXPECT_EQ(batch.out, "ERROR 1\n");
        EXPECT_EQ(batch.err, "line 1: " + refused);
        EXPECT_EQ(read_file(dir.file("t.log")), cut);
        EXPECT_EQ(read_file(dir.file("t.old")), backup);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3)
            << "t.log, t.old and t.lock alone";

        ASSERT_EQ(shell(dir.path, manual("mv -T -- t.old t.log")).status, 0);
        const Result recovered = update(dir, kStart + 600);
        EXPECT_EQ(recovered.status, 0);
        EXPECT_EQ(recovered.err, kNoBackupToRemove);
        EXPECT_EQ(head(check(dir)), "t: ok");
    }
}

TEST(Recovery, AFutureDatedLogGoesBackToItsBackup) {
    TempDir dir;
    update(dir, kStart);
    update(dir, kStart + 300);
    const std::string good = read_file(dir.file("t.log"));
    EXPECT_EQ(update(dir, (kStart + 600) * 1000).status, 0);  // milliseconds, by mistake
    for (const int64_t t : {kStart + 900, kStart + 1200}) {
        const Result refused = update(dir, t);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("Let's not do the time warp"), std::string::npos);
    }
    EXPECT_EQ(read_file(dir.file("t.old")), good);
    const Result before = check(dir);
    EXPECT_EQ(before.status, 2);
    EXPECT_NE(before.out.find("; in the future by "), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("; recover: mv -T -- t.old t.log"), std::string::npos) << before.out;

    ASSERT_EQ(shell(dir.path, manual("mv -T -- t.old ")).status, 0);
    const Result next = update(dir, kStart + 1500);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, kNoBackupToRemove);
    const Result after = check(dir);
    EXPECT_EQ(after.status, 0) << after.out;
}

// The unreadable log's owner gives the monitoring account (nobody here) its
// file back; as root, chown gives it a file root owns.
TEST(Recovery, AnUnreadableLogIsGivenBack) {
    for (const bool by_chown : {false, true}) {
        SCOPED_TRACE(by_chown ? "chown" : "chmod");
        if (by_chown && !running_as_root()) continue;  // only root gives files away
        TempDir dir;
        update(dir, kStart + 1200);
        update(dir, kStart + 1500);
        ::chmod(dir.path.c_str(), 0755);
        const bool as_nobody = running_as_root();
        if (as_nobody) {
            for (const char* name : {"t.log", "t.old", "t.lock"}) {
                EXPECT_EQ(::chown(dir.file(name).c_str(), by_chown ? 0 : 65534, by_chown ? 0 : 65534), 0);
            }
        }
        ::chmod(dir.file("t.log").c_str(), by_chown ? 0600 : 0);
        // A log of another account's is out of this one's reach, not damaged.
        const Result before = check(dir, as_nobody);
        EXPECT_EQ(before.status, 1);
        EXPECT_NE(before.out.find(by_chown ? "t: unchecked; log not checked: Permission denied"
                                           : "t: damaged; log does not load: Permission denied"),
                  std::string::npos)
            << before.out;
        std::string command = manual(by_chown ? "chown " : "chmod ");
        if (by_chown) command.replace(command.find("monitor"), 7, "nobody");
        ASSERT_EQ(shell(dir.path, command, !by_chown && as_nobody).status, 0);
        const Result after = check(dir, as_nobody);
        EXPECT_EQ(after.status, 0) << after.out;
    }
}

// A file another account put at the log's name in a directory open to all
// is moved aside; the next update goes on from the backup.
TEST(Recovery, AFileOfAnotherAccountIsMovedAside) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to plant a file as nobody";
    TempDir dir;
    update(dir, kStart + 1200);
    update(dir, kStart + 1500);
    ::chmod(dir.path.c_str(), 01777);
    fs::remove(dir.file("t.log"));
    ASSERT_EQ(shell(dir.path, "umask 0; : >t.log", true).status, 0);
    const std::string command = manual("mv -T -- t.log t.log.bad");
    const Result before = check(dir);
    EXPECT_EQ(before.status, 1);
    EXPECT_NE(before.out.find("t: damaged; log does not load: owned by another account"),
              std::string::npos)
        << before.out;
    EXPECT_NE(before.out.find("recover: " + command + "\n"), std::string::npos) << before.out;
    EXPECT_EQ(update(dir, kStart + 1800).status, 1);
    ASSERT_EQ(shell(dir.path, command).status, 0);
    const Result next = update(dir, kStart + 1800);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err,
              kW1 + "Korvel WARNING: korvel Can't rename t.log to t.old updating log file\n");
    const Result after = check(dir);
    EXPECT_EQ(after.status, 0) << after.out;
}

}  // namespace
}  // namespace korvel::testing
