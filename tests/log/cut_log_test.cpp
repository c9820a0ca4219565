// A log cut short beside its backup, as files read by the loader: which logs
// may be cut (short of the extent of an update's tiers, or no line feed at
// the end), and which backups hold older history than them, so that an
// update must not rotate them away. Through the binary:
// tests/cli/recovery_test.cpp.
#include "log/cut_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/long_history.h"
#include "korvel_run.h"
#include "log/layout.h"
#include "log/load.h"

namespace korvel::log {
namespace {

// A day boundary, so every tier of the written layout starts on its grid.
constexpr int64_t kT = 1699920000;

// The first `lines` lines of `text`, as head -n gives them.
std::string head_lines(const std::string& text, int lines) {
    std::size_t at = 0;
    for (int k = 0; k < lines; ++k) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

const std::string kWhole = testing::long_history_text(kT);
const std::string kBackup = testing::long_history_text(kT - 300);  // one update older
const std::string kHeadOf1000 = head_lines(kWhole, 1000);
const std::string kLineOne = std::to_string(kT) + " 1 2\n";
// Row 10's time a second early: no longer the layout, the same extent.
const std::string kRowTimeOff = [] {
    std::string text = kWhole;
    std::size_t at = 0;
    for (int k = 1; k < 11; ++k) at = text.find('\n', at) + 1;
    const std::size_t blank = text.find(' ', at);
    const std::string time = std::to_string(std::stoll(text.substr(at, blank - at)) - 1);
    return text.replace(at, blank - at, time);
}();
// The text up to the first digit of its last row's third field.
const std::string kCutInLastRow = [] {
    const std::size_t last_row = kWhole.rfind('\n', kWhole.size() - 2) + 1;
    const std::size_t third = kWhole.find(' ', kWhole.find(' ', last_row) + 1) + 1;
    return kWhole.substr(0, third + 1);
}();

struct Case {
    const char* why;
    std::string log;
    std::optional<std::string> backup;  // none: no backup
    bool ends_mid_line;
    bool may_be_cut;
    bool backup_holds_older;
};

const Case kCases[] = {
    {"a whole log: its backup is not read", kWhole, kBackup, false, false, false},
    {"the first 1000 lines restored over it", kHeadOf1000, kBackup, false, true, true},
    {"cut within its oldest row's out rate: the tiers look whole", kCutInLastRow, kBackup, true,
     true, true},
    {"whole but for its last line feed: that row may be cut", kWhole.substr(0, kWhole.size() - 1),
     kBackup, true, true, true},
    {"line 1 alone: no rows of its own", kLineOne, kBackup, false, true, true},
    {"line 1 alone, without its line feed", kLineOne.substr(0, kLineOne.size() - 1), kBackup, true,
     true, true},
    {"cut, without a backup", kHeadOf1000, std::nullopt, false, true, false},
    {"cut, the backup cut too: not in the tiers", kHeadOf1000, head_lines(kBackup, 1200), false,
     true, false},
    {"cut, the backup damaged", kHeadOf1000, "x\n", false, true, false},
    {"rows of its own older than the backup's", kHeadOf1000 + "1000000000 1 2 1 2\n", kBackup,
     false, true, false},
    // It lost nothing old: the backup's older day, if any, is the one a
    // whole log's update lets go too.
    {"a row between off its time, its extent whole", kRowTimeOff, kBackup, false, false, false},
};

TEST(CutLog, BackupsThatHoldOlderHistory) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        testing::TempDir dir;
        testing::write_file(dir.file("t.log"), c.log);
        if (c.backup) testing::write_file(dir.file("t.old"), *c.backup);
        const store::Target target{base::UniqueFd(::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY)),
                                   "t"};
        Log log;
        std::vector<LoadNotice> notices;
        const FileResult read = load_file_result(log, target.dir.fd, "t.log", notices);
        ASSERT_EQ(read.load, FileLoad::kLoaded);
        EXPECT_EQ(read.ends_mid_line, c.ends_mid_line);
        EXPECT_EQ(may_be_cut_short(log, read), c.may_be_cut);
        EXPECT_EQ(backup_holds_older_history(target, log, read), c.backup_holds_older);
    }
}

// The extent is the layout's first row, number of rows and oldest row: a
// whole log has both, a row between off its time keeps the extent alone.
TEST(CutLog, TheExtentOfTheTiers) {
    const struct {
        const char* why;
        const std::string& text;
        bool layout;
        bool extent;
    } cases[] = {
        {"a whole log", kWhole, true, true},
        {"a row between off its time", kRowTimeOff, false, true},
        {"its first 1000 lines", kHeadOf1000, false, false},
        {"one row more than the tiers", kWhole + "1000000000 1 2 1 2\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Log log;
        std::vector<LoadNotice> notices;
        ASSERT_EQ(parse_log(c.text, "t.log", log, notices), FileLoad::kLoaded);
        EXPECT_EQ(has_update_layout(log), c.layout);
        EXPECT_EQ(has_update_extent(log), c.extent);
    }
}

}  // namespace
}  // namespace korvel::log
