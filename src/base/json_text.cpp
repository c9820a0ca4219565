// The name rule makes the text valid UTF-8; JSON's own quoting then needs
// only the quote, the backslash and the control characters.
#include "base/json_text.h"

#include "base/name_text.h"

namespace korvel::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    std::string text;
    append_name_text(text, s, NameEscapes::kInvalidBytes);
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b == '\n') {
            out += "\\n";
        } else if (b < 0x20) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace korvel::base
