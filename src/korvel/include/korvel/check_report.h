// The two forms of a target's check line: "BASENAME: STATE; DETAIL; ..." for
// an operator, and one JSON object for a monitoring probe.
#pragma once

#include <string>

#include "korvel/check.h"

namespace korvel {

const char* health_word(Health h);

// Each ends in a newline.
std::string check_text_line(const TargetCheck& c);
std::string check_json_line(const TargetCheck& c);

}  // namespace korvel
