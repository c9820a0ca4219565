// Names as text: a base name or a file name may be any bytes, but what
// shows it (a JSON string, a Prometheus label, a line of a report) must be
// valid UTF-8, and two different names must never show alike. Pure: any
// thread may call these.
#pragma once

#include <string>
#include <string_view>

namespace korvel::base {

// How much of a name is escaped. Each form reads back to the name's bytes.
enum class NameEscapes {
    // For a format that quotes the text again (JSON, Prometheus labels): a
    // byte that is no UTF-8 becomes the text \xNN (lower-case hex), and
    // backslashes are doubled only where they stand just before such an
    // escape or before an x and two hex digits of the name itself. All else,
    // control characters included, is left to the format.
    kInvalidBytes,
    // For a line of plain text: every backslash as \\, a line feed as \n,
    // a tab as \t, and each byte of any other control character (C0, DEL,
    // C1) or of what is no UTF-8 as \xNN; the name stays on its line and
    // sends nothing to a terminal.
    kControls,
};

// Appends `name` as the text `escapes` makes of it.
void append_name_text(std::string& out, std::string_view name, NameEscapes escapes);

// How many bytes from s[i] on a line of plain text shows as themselves: a
// printable ASCII character (a backslash too, which the line form doubles)
// or a UTF-8 sequence that is no C1 control; 0 when s[i] is escaped.
std::size_t shown_as_itself(std::string_view s, std::size_t i);

// The length of the valid UTF-8 sequence at s[i] (whose byte is 0x80 or
// above), or 0 when it is none: overlong forms, surrogates and code points
// past U+10FFFF count as none.
std::size_t utf8_length(std::string_view s, std::size_t i);

}  // namespace korvel::base
