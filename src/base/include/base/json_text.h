// A JSON string of any bytes, for the export and the check: names a caller
// gives and files hold may be any bytes, and every line must still parse.
// Pure: any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace korvel::base {

// Appends `s` quoted: first made valid UTF-8 by the name rule (a byte that
// is no UTF-8 as the text \xNN, see base/name_text.h), then the quote and
// the backslash escaped, a line feed as \n and other control characters as
// \u00XX.
void append_json_string(std::string& out, std::string_view s);

}  // namespace korvel::base
