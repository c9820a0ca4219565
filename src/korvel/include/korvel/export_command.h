// The export command: the history as it stands at that point of the run,
// in one of the export formats, into a file or onto standard output.
#pragma once

#include <span>
#include <string>

#include "korvel/run.h"
#include "korvel/verdict.h"

namespace korvel {

// Carries out w[0] ("e"), w[1] (the format) and w[2] (the file, or "-" for
// standard output).
Verdict run_export(Run& r, std::span<const std::string> w);

// An export's finished `text` put at `file` by the output-file rules, or
// for "-" written after the summary lines so far.
Verdict deliver_export(Run& r, const std::string& file, const std::string& text);

}  // namespace korvel
