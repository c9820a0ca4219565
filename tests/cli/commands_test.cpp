// The command table against the built binary: each command consumes exactly
// the words its row says (one fewer is "too few", the next word is the next
// command), the legend's and the title's own end and their failures, and
// --help lists every row with its real words.
#include "korvel/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "korvel/settings.h"
#include "korvel_run.h"

namespace korvel {
namespace {

using testing::Result;
using testing::TempDir;
using testing::run_korvel;

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct WordsCase {
    const char* word;   // the command word
    std::size_t words;  // what it must consume, itself included
    const char* filler = "1";  // each of its words: one it accepts
};

// Written out here, not read from the table, so that a changed row shows.
const WordsCase kFixedWords[] = {
    {"-t", 1}, {"u", 4}, {"a", 4},  {"g", 4},  {"h", 4}, {"m", 4}, {"r", 4}, {"p", 13},
    {"i", 13}, {"t", 2}, {"c", 5},  {"C", 6},  {"k", 2}, {"K", 2}, {"W", 2}, {"Y", 1},
    {"S", 2}, {"B", 1}, {"s", 2}, {"V", 1}, {"D", 1},
    {"e", 3, "csv"},  // "e csv csv": the history as csv into the file "csv"
    {"P", 2, "max"},
    {"G", 5, "#000000"},
};

// Runs `word`, `given` words `filler` after it and then `after`, in a fresh
// directory with the sample time 1000000000. The log holds line 1 alone, so
// an export has a history to show.
Result run_with(const std::string& word, std::size_t given, const std::string& filler,
                const std::string& after = "") {
    TempDir dir;
    testing::write_file(dir.file("target.log"), "1000000000 0 0\n");
    std::vector<std::string> words{dir.path, "target", "1000000000", word};
    words.insert(words.end(), given, filler);
    if (!after.empty()) words.push_back(after);
    return run_korvel(words);
}

TEST(Commands, EachTakesTheWordsOfItsRow) {
    for (const WordsCase& c : kFixedWords) {
        SCOPED_TRACE(c.word);
        const Command* command = find_command(c.word[0]);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->words, c.words);

        // Its words and one more: that one is the next command.
        const Result next = run_with(c.word, c.words - 1, c.filler, "bad");
        EXPECT_EQ(next.status, 1);
        EXPECT_TRUE(ends_with(next.err, "Korvel ERROR: Can't cope with bad, sorry!\n")) << next.err;
        EXPECT_EQ(next.err.find("Too few words"), std::string::npos) << next.err;

        if (c.words < 2) continue;  // no word to leave out
        const Result short_of_one = run_with(c.word, c.words - 2, c.filler);
        EXPECT_EQ(short_of_one.status, 1);
        EXPECT_TRUE(ends_with(short_of_one.err,
                              "Korvel ERROR: Too few words after " + std::string(c.word) +
                                  ", sorry!\n"))
            << short_of_one.err;
        EXPECT_EQ(short_of_one.out, "");  // a graph short of words draws nothing
    }
}

// The legend and the title find their own end: up to "]", or the end of
// the line.
TEST(Commands, TheLegendAndTheTitleReadTheirOwnWords) {
    for (const char* word : {"l", "T"}) {
        SCOPED_TRACE(word);
        const Command* command = find_command(word[0]);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->words, kReadsItsOwnWords);

        TempDir dir;
        const Result closed = run_korvel({dir.path, "target", word, "[a", "b]", "bad"});
        EXPECT_EQ(closed.status, 1);
        EXPECT_TRUE(ends_with(closed.err, "Korvel ERROR: Can't cope with bad, sorry!\n"))
            << closed.err;
        // Unclosed, the legend takes the rest of the line; the title's case is below.
        if (*word == 'T') continue;
        const Result open = run_korvel({dir.path, "target", word, "[a", "bad"});
        EXPECT_EQ(open.status, 0) << open.err;
    }
}

// A legend that no "]" closes takes every word to the end of the line, and
// that is all. A title of several words that does is refused: it took the
// graph commands after it for its words, and nothing would be drawn.
TEST(Commands, AnUnclosedTitleOfSeveralWordsIsRefused) {
    const std::string refused =
        "Korvel ERROR: The title after T is not closed with \"]\", sorry!\n";
    const std::vector<std::string> graph = {"p", "day.png", "0", "0", "10", "10", "1", "1",
                                            "0", "300", "1", "4", "1"};
    struct Case {
        const char* why;
        std::vector<std::string> before, after;  // the words before and after the graph
        bool drawn;  // day.png written, its summary lines printed, status 0
    };
    const Case cases[] = {
        {"a quoted title without its brackets", {"T", "sw1 port7 day", "Y", "S", "2"}, {}, false},
        {"an opened title that the line ends", {"T", "[sw1", "port7"}, {}, false},
        {"a closing bracket without an opening one", {"T", "sw1", "port7]"}, {}, true},
        {"the quoted title with its brackets", {"T", "[sw1 port7 day]", "Y", "S", "2"}, {}, true},
        {"a last word alone stays a title", {}, {"T", "sw1"}, true},
        {"an opened title in a last word alone", {}, {"T", "[sw1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        testing::write_file(dir.file("target.log"), "1000000000 1 2\n1000000000 1 2 1 2\n");
        std::vector<std::string> words{dir.path, "target", "1000000000"};
        for (const std::vector<std::string>* part : {&c.before, &graph, &c.after}) {
            words.insert(words.end(), part->begin(), part->end());
        }
        const Result r = run_korvel(words);
        if (c.drawn) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out, "");
            EXPECT_TRUE(testing::file_exists(dir.file("day.png")));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refused);
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(testing::file_exists(dir.file("day.png")));
        }
    }
    // The legend keeps its grammar: the same words are no error.
    TempDir dir;
    testing::write_file(dir.file("target.log"), "1000000000 1 2\n1000000000 1 2 1 2\n");
    const Result legend = run_korvel({dir.path, "target", "1000000000", "l", "sw1 port7 day", "Y"});
    EXPECT_EQ(legend.status, 0) << legend.err;
    EXPECT_EQ(legend.err, "");
}

// What the run says for each way the legend or the title fails: the exact
// messages, the title's naming it where the legend's say YLegend.
TEST(Legend, ErrorMessagesThroughTheBinary) {
    const struct {
        std::string word;
        std::string message;
    } cases[] = {
        {"[a\\qb]",
         "2: Korvel ERROR: YLegend: bad escape \"\\q\"! Use \"\\\\\" for \"\\\", \"\\[\" for \"[\" or "
         "\"\\]\" for \"]\".\n"},
        {"[" + std::string(99, 'a') + "\\]]", "1: Korvel ERROR: YLegend to long ... !\n"},
        {"[" + std::string(99, 'a') + "bc]", "3: Korvel ERROR: YLegend to long ... !\n"},
        {"[" + std::string(99, 'a') + "b", "4: Korvel ERROR: YLegend to long ... !\n"},
        {"[" + std::string(99, 'a') + "]", "5: Korvel ERROR: YLegend to long ... !\n"},
    };
    for (const char* command : {"l", "T"}) {
        for (const auto& c : cases) {
            std::string message = c.message;
            if (*command == 'T') message.replace(message.find("YLegend"), 7, "Title");
            SCOPED_TRACE(message);
            testing::TempDir dir;
            testing::write_file(dir.file("t.log"), "1000000000 1 2\n1000000000 1 2 1 2\n");
            const testing::Result r = testing::run_korvel({dir.path, "t", command, c.word});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, message);
        }
    }
}

// A factor that is not one of 1 to 4 ends the run before the commands
// after it: the graph there prints and draws nothing.
TEST(Commands, ScaleFactorOutsideOneToFour) {
    for (const char* factor : {"0", "5", "2.5", "x", ""}) {
        SCOPED_TRACE(factor);
        TempDir dir;
        testing::write_file(dir.file("target.log"), "1000000000 1 2\n1000000000 1 2 1 2\n");
        const Result r = run_korvel({dir.path, "target", "1000000000", "S", factor, "p", "g.png",
                                     "0", "0", "10", "10", "1", "1", "0", "300", "1", "4", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  std::string("Korvel ERROR: Scale factor ") + factor + " is not 1 to 4, sorry!\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(testing::file_exists(dir.file("g.png")));
    }
}

TEST(Commands, EveryRowIsCovered) {
    std::set<char> tested{'l', 'T'};
    for (const WordsCase& c : kFixedWords) tested.insert(c.word[0]);
    for (const Command& c : commands()) {
        EXPECT_TRUE(tested.count(c.letter)) << "no case for " << c.letter;
        EXPECT_EQ(find_command(c.letter), &c) << "two rows for " << c.letter;
    }
    EXPECT_EQ(find_command('\0'), nullptr);
    EXPECT_EQ(find_command('x'), nullptr);
}

TEST(Commands, HelpListsEveryRowWithItsWords) {
    const Result r = run_korvel({"--help"});
    ASSERT_EQ(r.status, 0);
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.letter);
        if (c.help == nullptr) continue;  // the options, below
        std::string entry = std::string("\n  ") + c.letter;
        if (*c.word_names != '\0') entry += std::string(" ") + c.word_names;
        EXPECT_NE(r.out.find(entry), std::string::npos) << entry;
    }
    for (const OptionLetters& o : option_letters()) {
        std::string entry = std::string("\n  -") + o.letter;
        if (o.undo != '\0') entry += std::string(", -") + o.undo;
        EXPECT_NE(r.out.find(entry + " "), std::string::npos) << entry;
    }
    for (const Mode& m : modes()) {
        std::string entry = std::string("korvel ") + m.word;
        if (*m.word_names != '\0') entry += std::string(" ") + m.word_names;
        EXPECT_NE(r.out.find(entry + "\n"), std::string::npos) << entry;
    }
}

// The layout of --help: names and texts in two columns, a long name on a
// line of its own, a text's later lines under its first.
TEST(Commands, HelpLayout) {
    const Result r = run_korvel({"--help"});
    ASSERT_EQ(r.status, 0);
    const std::string indent(22, ' ');
    const std::string pieces[] = {
        "\n  u in out abs_max    update with ever-growing counters: increase per second\n",
        "\n  c in out inpeak outpeak\n" + indent + "colours as #rrggbb\n",
        "\n  p file maxvi maxvo maxx maxy xscale yscale growright step bits ytics yticsf\n" +
            indent + "draw a graph into a PNG file, peaks included, and\n" + indent +
            "print its 8 (11 in percentage mode) summary lines\n",
        "\n  l \"[legend words]\"  the legend of the vertical axis\n",
        "\n  -0                  columns of zeros count in a graph's averages\n",
        "\n  -z, -Z              a rejected rate is stored as 0; as the last rate\n",
    };
    for (const std::string& piece : pieces) {
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    }
}

// The usage lines of --help: every option letter, each group of commands
// with the same words once, the twelve graph words, and the modes.
TEST(Commands, HelpUsage) {
    const Result r = run_korvel({"--help"});
    ASSERT_EQ(r.status, 0);
    const std::string usage = r.out.substr(0, r.out.find("\n\n"));
    EXPECT_EQ(usage.rfind("Usage: korvel directory basename [sampletime]", 0), 0u) << usage;
    for (const char* item :
         {"[-0|-z|-Z|-t|-T|-b|-B|-a|-A|-i|-I|-o|-O]", "[u|a|g|h|m in out abs_max]",
          "[r in_bound out_bound abs_max]",
          "[p|i file maxvi maxvo maxx maxy xscale yscale growright step bits ytics yticsf]",
          "[t time]", "[c in out inpeak outpeak]", "[C in out inpeak outpeak percent]",
          "[k factor]", "[K prefixes]", "[W letter]", "[l \"[legend words]\"]",
          "[T \"[title words]\"]", "[Y|V|D]", "[P mode]", "[G background frame grid text]",
          "[S factor]",
          "\n       korvel --help\n", "\n       korvel --version"}) {
        EXPECT_NE(usage.find(item), std::string::npos) << item;
    }
}

// A theme's colour that is no #rrggbb, or a percentile mode that names no
// rate, ends the run there: the graph after it prints and draws nothing,
// and the log stays as it was. "P off" takes the line away.
TEST(Commands, BadThemeAndPercentileWords) {
    const std::string log = "1000000000 1 2\n1000000000 1 2 1 2\n";
    struct Case {
        std::vector<std::string> words;
        std::string message;  // "": drawn
    } const cases[] = {
        {{"G", "#000000", "#000000", "red", "#000000"},
         "Korvel ERROR: Colour word red is not #rrggbb, sorry!\n"},
        {{"G", "#000000", "#000000", "#000000", "#abc"},
         "Korvel ERROR: Colour word #abc is not #rrggbb, sorry!\n"},
        {{"G", "#00000g", "#000000", "#000000", "#000000"},
         "Korvel ERROR: Colour word #00000g is not #rrggbb, sorry!\n"},
        {{"P", "avg"}, "Korvel ERROR: Percentile mode avg is not in, out, max, sum or off, sorry!\n"},
        {{"P", "MAX"}, "Korvel ERROR: Percentile mode MAX is not in, out, max, sum or off, sorry!\n"},
        {{"P", ""}, "Korvel ERROR: Percentile mode  is not in, out, max, sum or off, sorry!\n"},
        {{"P", "sum", "P", "off"}, ""},
        {{"G", "#1E1E1E", "#a0a0a0", "#5a5a5a", "#e0e0e0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1]);
        TempDir dir;
        testing::write_file(dir.file("target.log"), log);
        std::vector<std::string> words{dir.path, "target", "1000000000"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.insert(words.end(), {"p", "g.png", "0", "0", "10", "10", "1", "1", "0", "300", "1",
                                   "4", "1"});
        const Result r = run_korvel(words);
        EXPECT_EQ(testing::read_file(dir.file("target.log")), log);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(testing::file_exists(dir.file("g.png")));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(testing::file_exists(dir.file("g.png")));
    }
}

}  // namespace
}  // namespace korvel
