// The two forms of a check's lines: "BASENAME: STATE; DETAIL; ..." for an
// operator, and one JSON object for a monitoring probe; and how a name is
// shown in each: escaped in the words, quoted for a shell in a command.
#pragma once

#include <string>
#include <string_view>

#include "korvel/check.h"

namespace korvel {

const char* health_word(Health h);

// Each ends in a newline.
std::string check_text_line(const TargetCheck& c);
std::string check_json_line(const TargetCheck& c);
std::string stray_text_line(const StrayCheck& s);
std::string stray_json_line(const StrayCheck& s);

// A name as the text shows it: control bytes, backslashes and bytes that are
// no UTF-8 escaped ("\n", "\t", "\\", "\xNN"), so it stays on its line and
// cannot steer a terminal.
std::string escaped_name(std::string_view name);

// A file name as one word of a shell command: bare when no shell gives its
// characters a meaning, else in single quotes; one with a control byte or a
// byte that is no UTF-8 as $'...' with those escaped, which sets `bash`
// (a POSIX sh does not read that quoting). A name beginning with "-" is
// given a "./", so no command takes it for an option.
std::string shell_word(const std::string& file, bool& bash);

}  // namespace korvel
