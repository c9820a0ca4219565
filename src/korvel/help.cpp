// The summary is a reminder for an operator at a terminal; the manual page
// is the reference, so each line says what a word is, not every rule. The
// commands and options are listed from their tables, with their real words.
#include "korvel/help.h"

#include <string_view>
#include <vector>

#include "korvel/commands.h"
#include "korvel/settings.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0.0.0"
#endif

namespace korvel {

namespace {

// Help lines: the name of what they describe, then its text from this column.
constexpr std::size_t kTextColumn = 22;
// The usage line of --help wraps before this column.
constexpr std::size_t kUsageWidth = 80;

constexpr const char* kGraphWords = R"(
Graph words:
  file                the PNG image to write
  maxvi maxvo         configured maxima of in and out, in the log's unit
  maxx maxy           columns and height of the data area
  xscale yscale       pixels per column and per height unit
  growright           0: the newest column at the left; else at the right
  step                seconds per column: 300 day, 1800 week, 7200 month,
                      86400 year graph
  bits                1: values shown multiplied by 8
  ytics yticsf        intervals of the vertical axis; factor of its numbers

Checking:
  --check [--json] [--stale seconds] directory [basename ...]
                      read-only health of each target's log and backup, one
                      line each (JSON with --json), and of strays; status 0
                      all ok, 2 a warning or a busy lock, 1 a damaged log or
                      one the check could not check

Exit status: 0 done, 1 failed, 2 done but an update was refused.
Environment: KORVEL_LOCK_TIMEOUT, seconds to wait for the target's lock (60);
TZ, the time zone whose months a new billing store (B) counts, whose days
the daily exports reckon and whose clocks a graph's time stamp (D) shows.
The manual page korvel(1) has the details.
)";

// "  name  text", the text's later lines (after each '\n') under its first;
// a name too long for the column has the text start on the next line.
void add_entry(std::string& out, const std::string& name, const std::string& text) {
    std::string line = "  " + name;
    if (line.size() + 2 > kTextColumn) {
        out += line + "\n";
        line.clear();
    }
    line.resize(kTextColumn, ' ');
    for (const char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        out += line + "\n";
        line.assign(kTextColumn, ' ');
    }
    out += line + "\n";
}

std::string with_words(const std::string& head, const char* word_names) {
    return *word_names == '\0' ? head : head + " " + word_names;
}

// The usage items: one for all option letters, one per run of commands that
// take the same words, as "[u|a in out abs_max]".
std::vector<std::string> usage_items() {
    std::vector<std::string> items{"directory", "basename", "[sampletime]"};
    std::string options;
    for (const OptionLetters& o : option_letters()) {
        options += options.empty() ? "[-" : "|-";
        options += o.letter;
        if (o.undo != '\0') options += std::string("|-") + o.undo;
    }
    items.push_back(options + "]");

    const Command* group = nullptr;
    std::string letters;
    auto close_group = [&] {
        if (group != nullptr) items.push_back(with_words("[" + letters, group->word_names) + "]");
    };
    for (const Command& c : commands()) {
        if (c.help == nullptr) continue;  // the options, already there
        if (group != nullptr && std::string_view(group->word_names) == c.word_names) {
            letters += std::string("|") + c.letter;
            continue;
        }
        close_group();
        group = &c;
        letters.assign(1, c.letter);
    }
    close_group();
    return items;
}

// "Usage: PROGRAM" and the items, wrapped; then one line per mode.
std::string usage_lines(const std::string& program) {
    const std::string indent(std::string("Usage: ").size(), ' ');
    std::string out;
    std::string line = "Usage: " + program;
    for (const std::string& item : usage_items()) {
        if (line.size() + 1 + item.size() >= kUsageWidth && line.size() > indent.size() + 4) {
            out += line + "\n";
            line = indent + "    ";
        } else {
            line += ' ';
        }
        line += item;
    }
    out += line + "\n";
    for (const Mode& m : modes()) {
        out += with_words(indent + program + " " + m.word, m.word_names) + "\n";
    }
    return out;
}

}  // namespace

const char* version() { return KORVEL_VERSION; }

std::string usage_text(const std::string& program) {
    return program + " for quasten " + version() + "\nUsage: " + program +
           " directory basename [sampletime] [t sampletime] [-(t)ransparent] "
           "[-(b)order][u|a|g|h|m in out abs_max] [i/p file maxvi maxvo maxx maxy growright step "
           "bits]\n";
}

std::string help_text(const std::string& program) {
    std::string out = usage_lines(program);
    out += "\nCommands, carried out from left to right:\n";
    for (const Command& c : commands()) {
        if (c.help == nullptr) continue;  // the options, listed below
        add_entry(out, with_words(std::string(1, c.letter), c.word_names), c.help);
    }
    out += "\nOptions:\n";
    for (const OptionLetters& o : option_letters()) {
        std::string name = std::string("-") + o.letter;
        if (o.undo != '\0') name += std::string(", -") + o.undo;
        add_entry(out, name, o.help);
    }
    return out + kGraphWords;
}

std::string version_text() { return std::string("korvel ") + version() + "\n"; }

}  // namespace korvel
