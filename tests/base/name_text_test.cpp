// Names of any bytes as UTF-8 text, in both forms: what each byte becomes,
// and that the text reads back to the very name by the rule the manual
// gives, so no two names ever look alike (the byte 0xff and the four
// characters \xff above all).
#include "base/name_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace korvel::base {
namespace {

std::string text_of(std::string_view name, NameEscapes escapes) {
    std::string out;
    append_name_text(out, name, escapes);
    return out;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower <= '9' ? lower - '0' : lower - 'a' + 10;
}

// The quoted form read back as the manual says: a run of backslashes before
// an x and two hex digits stands for half as many backslashes, and when it
// is odd its last one begins the escape of a byte; every other character is
// itself.
std::string read_quoted_form(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            name += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] == '\\') ++end;
        const std::size_t run = end - i;
        const bool before_hex = end + 2 < text.size() && text[end] == 'x' &&
                                is_hex(text[end + 1]) && is_hex(text[end + 2]);
        if (!before_hex) {
            name.append(run, '\\');
        } else {
            name.append(run / 2, '\\');
            if (run % 2 == 1) {
                name += static_cast<char>(hex_value(text[end + 1]) * 16 + hex_value(text[end + 2]));
                end += 3;
            }
        }
        i = end;
    }
    return name;
}

// The line form read back: \\, \n and \xNN, every other character itself.
std::string read_line_form(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
        } else if (text[i + 1] == '\\') {
            name += '\\';
            ++i;
        } else if (text[i + 1] == 'n') {
            name += '\n';
            ++i;
        } else if (text[i + 1] == 't') {
            name += '\t';
            ++i;
        } else {
            name += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
            i += 3;
        }
    }
    return name;
}

struct Case {
    const char* why;
    std::string name;
    std::string quoted;  // NameEscapes::kInvalidBytes
    std::string line;    // NameEscapes::kControls
};

const Case kCases[] = {
    {"plain ASCII and UTF-8 pass", "caf\xc3\xa9-\xe2\x82\xac", "caf\xc3\xa9-\xe2\x82\xac",
     "caf\xc3\xa9-\xe2\x82\xac"},
    {"a byte that is no UTF-8", "a\xff", "a\\xff", "a\\xff"},
    {"the four characters \\xff: their backslash doubled", "a\\xff", "a\\\\xff", "a\\\\xff"},
    {"upper-case hex digits count as hex", "\\xFF", "\\\\xFF", "\\\\xFF"},
    {"a backslash before a byte that is no UTF-8", "a\\\xff", "a\\\\\\xff", "a\\\\\\xff"},
    {"two backslashes before \\xff", "\\\\xff", "\\\\\\\\xff", "\\\\\\\\xff"},
    {"a backslash before anything else stays single when quoted", "a\\b\\x4\\", "a\\b\\x4\\",
     "a\\\\b\\\\x4\\\\"},
    {"a lone lead byte, an overlong form, a surrogate, past U+10FFFF",
     "\xc3" "a\xc0\xaf" "\xed\xa0\x80" "\xf4\x90\x80\x80",
     "\\xc3a\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
     "\\xc3a\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
    {"a sequence cut short at the end", "ab\xe2\x82", "ab\\xe2\\x82", "ab\\xe2\\x82"},
    {"control characters: left to the format when quoted, escaped on a line",
     "a\nb\tc\x1b[2J\x7f", "a\nb\tc\x1b[2J\x7f", "a\\nb\\tc\\x1b[2J\\x7f"},
    {"a C1 control (U+009B, CSI) is valid UTF-8 but escaped on a line", "a\xc2\x9b" "b\xc2\xa0",
     "a\xc2\x9b" "b\xc2\xa0", "a\\xc2\\x9bb\xc2\xa0"},
    {"an empty name", "", "", ""},
};

TEST(NameText, EachForm) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_of(c.name, NameEscapes::kInvalidBytes), c.quoted);
        EXPECT_EQ(text_of(c.name, NameEscapes::kControls), c.line);
    }
}

// Names that differ show differently: each form reads back to the name.
TEST(NameText, ReadsBackToTheName) {
    std::set<std::string> names;
    for (const Case& c : kCases) names.insert(c.name);
    for (const char* tricky : {"\\", "\\\\", "\\x", "\\xf", "x41", "\\x41", "\\\\x41", "\\\xff",
                               "\\\\\xff", "\xff\\xff", "\\\n", "\\n", "\\\\\\xffxff"}) {
        names.insert(tricky);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_quoted_form(text_of(name, NameEscapes::kInvalidBytes)), name);
        EXPECT_EQ(read_line_form(text_of(name, NameEscapes::kControls)), name);
    }
}

}  // namespace
}  // namespace korvel::base
