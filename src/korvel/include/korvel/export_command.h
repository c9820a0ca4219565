// The export command: the history as it stands at that point of the run,
// in one of the export formats, into a file or onto standard output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "korvel/driver.h"
#include "korvel/report.h"

namespace korvel {

// Carries out words[argi] ("e"), words[argi + 1] (the format) and
// words[argi + 2] (the file, or "-" for standard output).
Verdict run_export(Run& r, const std::vector<std::string>& words, std::size_t argi);

}  // namespace korvel
