// The command language as two tables: the commands (letter, words, handler,
// help line) and the modes that take the place of a run (--help). The
// command loop, the too-few-words check and --help all read them, so a new
// command is one row and its handler.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "korvel/run.h"
#include "korvel/run_context.h"
#include "korvel/verdict.h"

namespace korvel {

// The `words` of a command that finds its own end among the words after it.
constexpr std::size_t kReadsItsOwnWords = 0;

// Carries out one command. `words` starts with the command's own word and
// holds exactly Command::words words, or with kReadsItsOwnWords every word
// left on the line. Returns the words used, its own included.
using CommandHandler = CommandStep (*)(Run& r, std::span<const std::string> words);

struct Command {
    char letter;             // the first character of the command's word
    std::size_t words;       // words consumed, its own included, or kReadsItsOwnWords
    const char* word_names;  // the words after it as --help names them ("" for none)
    CommandHandler run;
    const char* help;  // --help's text, '\n' between lines; nullptr: listed as the options
};

std::span<const Command> commands();

// The command a word names by its first character, or nullptr.
const Command* find_command(char letter);

// Answers the whole command line (word 0 the program) and returns the exit
// status.
using ModeHandler = int (*)(RunContext& c, const std::vector<std::string>& words);

// A word that, as word 1, takes the place of a run.
struct Mode {
    const char* word;        // "--help"
    const char* word_names;  // the words after it as --help names them ("" for none)
    ModeHandler run;
};

std::span<const Mode> modes();

// The mode `word` names, or nullptr.
const Mode* find_mode(const std::string& word);

}  // namespace korvel
