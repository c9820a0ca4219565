// A batch line splits into the words sh would make of it as a command line;
// each row says which of the shell's rules it shows. The last test asks sh
// itself for the same rows.
#include "korvel/batch_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvel {
namespace {

using Words = std::vector<std::string>;

// Both table tests read these rows. `words` is held against the splitter alone; the shell test
// compares the splitter's result with sh's own and leaves this field aside.
struct SplitCase {
    const char* line;
    Words words;
    const char* why;
};

// The C++ literals add a layer of escapes: the fifth row's third word reaches the splitter as
// "e\f", and since a backslash in double quotes escapes only certain characters, it stays in front
// of the f.
const SplitCase kSplits[] = {
    {"d t 1000000000 u 1 2 3", {"d", "t", "1000000000", "u", "1", "2", "3"}, "plain words"},
    {"  d\tt  \t", {"d", "t"}, "blanks and tabs around and between words"},
    {"'my dir' t", {"my dir", "t"}, "single quotes keep a blank"},
    {"'a\\b' t", {"a\\b", "t"}, "a backslash inside single quotes is itself"},
    {"\"a b\" \"c\\\"d\" \"e\\f\" \"$x\"", {"a b", "c\"d", "e\\f", "$x"},
     "double quotes: \\\" escaped, \\f kept whole, $ not expanded"},
    {"a\\ b c\\\\d \\'", {"a b", "c\\d", "'"}, "backslash escapes outside quotes"},
    {"d ''", {"d", ""}, "empty quotes make an empty word"},
    {"d x'y'\"z\"w", {"d", "xyzw"}, "quoted and plain parts join into one word"},
    {"d t c #ff0000 #00ff00", {"d", "t", "c", "#ff0000", "#00ff00"},
     "'#' after the first word is an ordinary character"},
    {"d t\\", {"d", "t\\"}, "a backslash that ends the line stands for itself"},
    {"d `date`", {"d", "`date`"}, "no command substitution"},
};

TEST(BatchLine, SplitsAsTheShellDoes) {
    for (const SplitCase& c : kSplits) {
        SCOPED_TRACE(c.why);
        const BatchLine got = split_batch_line(c.line);
        EXPECT_EQ(got.status, BatchLine::kRun);
        EXPECT_EQ(got.words, c.words);
    }
}

// `line` is a std::string, not a const char* as above, because the NUL row needs its length: it
// has 5 bytes, and a C string would end after "d t" and run as plain words.
struct StatusCase {
    std::string line;
    BatchLine::Status status;
    const char* why;
};

TEST(BatchLine, SkipsAndRefuses) {
    // The last two rows pin the limit from both sides: kBatchLineMax bytes still run, one more is
    // refused.
    const StatusCase cases[] = {
        {"", BatchLine::kSkip, "an empty line"},
        {" \t ", BatchLine::kSkip, "blanks only"},
        {"# a comment 'with a quote", BatchLine::kSkip, "a comment, even with an open quote"},
        {"  #d t", BatchLine::kSkip, "a comment after blanks"},
        {"d 'open", BatchLine::kUnterminatedQuote, "an unclosed single quote"},
        {"d \"open\\\"", BatchLine::kUnterminatedQuote, "an escaped closing double quote"},
        {std::string("d t\0u", 5), BatchLine::kNulByte, "a NUL byte"},
        {std::string(kBatchLineMax, 'a'), BatchLine::kRun, "exactly the longest line"},
        {std::string(kBatchLineMax + 1, 'a'), BatchLine::kTooLong, "one byte longer"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(split_batch_line(c.line).status, c.status);
    }
}

// `text` as one single-quoted shell word.
std::string single_quoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens the word again: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The words sh makes of `line`, as printf prints each on a line of its own.
Words shell_words(const std::string& line) {
    // Only for lines of at least one word: printf without arguments still prints a newline, which
    // would read as one empty word. A word that holds a newline would come back as two.
    Words words;
    // popen runs its string in a shell of its own, so the line is quoted to pass that one
    // unchanged and is split by the inner sh alone. A failed popen gives no words, which fails the
    // comparison, since each row has at least one.
    FILE* p = ::popen(("sh -c " + single_quoted("printf '%s\\n' " + line)).c_str(), "r");
    if (p == nullptr) return words;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
    // Every newline ends a word, so an empty one survives: d '' prints "d", a newline and another
    // newline, and gives "d" and "".
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        words.push_back(text.substr(at, nl - at));
    }
    return words;
}

TEST(BatchLine, TheShellAgrees) {
    for (const SplitCase& c : kSplits) {
        const std::string line = c.line;
        // The shell would expand these; the batch never does.
        if (line.find('$') != std::string::npos || line.find('`') != std::string::npos ||
            line.find('#') != std::string::npos || line.back() == '\\') {
            // The '#' row is left out because sh would start a comment at #ff0000 and drop the
            // rest of the line.
            continue;
        }
        SCOPED_TRACE(c.why);
        EXPECT_EQ(split_batch_line(line).words, shell_words(line));
    }
}

}  // namespace
}  // namespace korvel
