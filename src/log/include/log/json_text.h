// A JSON string of any bytes, for the export and the check: names a caller
// gives and files hold may be any bytes, and every line must still parse.
#pragma once

#include <string>
#include <string_view>

namespace korvel::log {

// Appends `s` quoted: the quote and the backslash escaped, a line feed as
// \n, other control characters as \u00XX; valid UTF-8 passes as it is, and a
// byte that is no UTF-8 becomes the text "\xNN".
void append_json_string(std::string& out, std::string_view s);

}  // namespace korvel::log
