// One line of a batch's input split into the words of one run: blanks and
// tabs separate words, and single quotes, double quotes and backslashes group
// and escape as the POSIX shell's do, with no expansions, so a line reads as
// the same words as the command line a shell would make of it.
// Pure; any thread may call it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Longest line a batch takes, its newline not counted.
constexpr std::size_t kBatchLineMax = std::size_t{1} << 20;

struct BatchLine {
    enum Status {
        kRun,                // `words` are a run's words
        kSkip,               // empty, blank, or a comment
        kUnterminatedQuote,  // a quote opened and never closed
        kNulByte,
        kTooLong,  // longer than kBatchLineMax
    };
    Status status = kSkip;
    std::vector<std::string> words;
};

// Splits `line` (without its newline). A first word that begins with an
// unquoted '#' makes the line a comment; a '#' elsewhere is an ordinary
// character, as in a colour word.
BatchLine split_batch_line(std::string_view line);

}  // namespace korvel
