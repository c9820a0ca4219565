// UTF-8 is checked by hand (no locale, no library). In the quoted form a
// run of backslashes is doubled when an \xNN follows it, whether the name
// holds those characters or the escape stands for a byte; read back, an odd
// run before xNN ends in the escape of a byte, an even one does not.
#include "base/name_text.h"

namespace korvel::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void append_byte_escape(std::string& out, unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
}

// Whether the quoted form writes \xNN at s[i]: a byte that is no UTF-8, or
// the name's own x and two hex digits.
bool escape_like_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return false;
    if (static_cast<unsigned char>(s[i]) >= 0x80) return utf8_length(s, i) == 0;
    return s[i] == 'x' && i + 2 < s.size() && is_hex_digit(s[i + 1]) && is_hex_digit(s[i + 2]);
}

void append_quoted_form(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '\\') {
            std::size_t end = i;
            while (end < s.size() && s[end] == '\\') ++end;
            const std::size_t run = end - i;
            out.append(escape_like_at(s, end) ? 2 * run : run, '\\');
            i = end;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (const std::size_t n = utf8_length(s, i)) {
            out.append(s, i, n);
            i += n;
        } else {
            append_byte_escape(out, b);
            ++i;
        }
    }
}

void append_line_form(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (const std::size_t n = shown_as_itself(s, i)) {
            out.append(s, i, n);
            i += n;
            continue;
        } else {
            // A control character, or no UTF-8 (a C1 control is both bytes
            // in turn): byte by byte.
            append_byte_escape(out, b);
        }
        ++i;
    }
}

}  // namespace

std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned min = 0;
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
        min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    unsigned code = b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) return 0;
        code = code << 6 | (c & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return n;
}

std::size_t shown_as_itself(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7f) return 1;
    if (b < 0x80) return 0;
    const std::size_t n = utf8_length(s, i);
    const bool c1 = n == 2 && b == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
    return c1 ? 0 : n;
}

void append_name_text(std::string& out, std::string_view name, NameEscapes escapes) {
    switch (escapes) {
        case NameEscapes::kInvalidBytes: append_quoted_form(out, name); return;
        case NameEscapes::kControls: append_line_form(out, name); return;
    }
}

}  // namespace korvel::base
