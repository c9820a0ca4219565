// What the tool says about itself: the usage line, the summary that
// --help prints and the --version line.
#pragma once

#include <string>

namespace korvel {

// The product's version, fixed when the program is built.
const char* version();

// The usage message, naming the program as it was started.
std::string usage_text(const std::string& program);

// The usage message, then every command, option and graph word in brief.
std::string help_text(const std::string& program);

// "korvel VERSION", whatever name the program was started under.
std::string version_text();

}  // namespace korvel
