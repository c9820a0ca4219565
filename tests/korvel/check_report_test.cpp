// The check's words in process: how a name is escaped in the text and
// quoted in a command, and the line a verdict becomes. Pasting the commands
// into a shell is tested through the binary, in tests/cli/check_test.cpp.
#include "korvel/check_report.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(CheckReport, NamesAreEscapedAndQuoted) {
    const struct {
        std::string name;
        std::string escaped;  // in the text
        std::string word;     // in a command
        bool bash;
    } cases[] = {
        {"t", "t", "t", false},
        {"sub/t-1.log", "sub/t-1.log", "sub/t-1.log", false},
        {"-t", "-t", "./-t", false},
        {"a b", "a b", "'a b'", false},
        {"it's", "it's", "'it'\\''s'", false},
        {"back\\slash", "back\\\\slash", "'back\\slash'", false},
        {"caf\xc3\xa9", "caf\xc3\xa9", "'caf\xc3\xa9'", false},     // UTF-8 is text
        {"\xe2\x82\xac" "5", "\xe2\x82\xac" "5", "'\xe2\x82\xac" "5'", false},
        {"a\nb", "a\\nb", "$'a\\x0ab'", true},
        {"a\tb", "a\\tb", "$'a\\x09b'", true},
        {"\x1b[2J", "\\x1b[2J", "$'\\x1b[2J'", true},
        {"del\x7f", "del\\x7f", "$'del\\x7f'", true},
        {"c1\xc2\x9b", "c1\\xc2\\x9b", "$'c1\\xc2\\x9b'", true},   // U+009B, a C1 control
        {"\xff", "\\xff", "$'\\xff'", true},                       // no UTF-8 at all
        {"\xc0\xaf", "\\xc0\\xaf", "$'\\xc0\\xaf'", true},          // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "$'\\xed\\xa0\\x80'", true},  // a surrogate
        {"\xe2\x82", "\\xe2\\x82", "$'\\xe2\\x82'", true},          // cut short
        {"q'\\\n", "q'\\\\\\n", "$'q\\'\\\\\\x0a'", true},          // quote and backslash in $'...'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escaped_name(c.name), c.escaped);
        bool bash = false;
        EXPECT_EQ(shell_word(c.name, bash), c.word);
        EXPECT_EQ(bash, c.bash);
    }
}

TEST(CheckReport, ALineSaysItsShellAndEscapesItsNames) {
    TargetCheck c;
    c.target = "a\nb";
    c.state = Health::kDamaged;
    c.log = {FileCheck::kFails, "not a history row", 2};
    c.backup = {FileCheck::kMissing, "no backup", 0};
    c.course = Course::kKeepsDamaged;
    c.course_file = "a\nb.log";
    c.recovery = {Recovery::kFixOrStartFresh,
                  {{RecoveryStep::kDeleteLine, "a\nb.log", "", 2},
                   {RecoveryStep::kMove, "a\nb.log", "a\nb.log.damaged", 0}}};
    EXPECT_EQ(check_text_line(c),
              "a\\nb: damaged; log does not load: line 2: not a history row; no backup; next "
              "update: refuses to start a fresh history over a\\nb.log; recover (bash): sed -i "
              "'2d' $'a\\x0ab.log', or mv -T -- $'a\\x0ab.log' $'a\\x0ab.log.damaged' to start a "
              "fresh history\n");
    // JSON strings escape for themselves: the names go in as they are.
    EXPECT_NE(check_json_line(c).find("\"next update: refuses to start a fresh history over "
                                      "a\\nb.log\""),
              std::string::npos);

    c = TargetCheck{};
    c.target = "t";
    c.state = Health::kBusy;
    c.lock = store::ReaderLock::kBusy;
    c.log.state = c.backup.state = FileCheck::kNotRead;
    EXPECT_EQ(check_text_line(c), "t: busy; t.lock held by another run\n");
}

}  // namespace
}  // namespace korvel
