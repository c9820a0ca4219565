// Running the peer tools that read korvel's exports (promtool, jq, sqlite3,
// python3, node_exporter) from a test, and the rule for a missing one: under
// CI it fails the test, elsewhere the test is skipped.
#pragma once

#include <string>
#include <vector>

#include "korvel_run.h"

namespace korvel::testing {

// The program's path found through PATH, or "" when there is none.
std::string find_program(const std::string& name);

// True when the environment says CI=true: missing tools are then failures.
bool under_ci();

// Runs argv[0] (a path) with the other words, `input` on its standard
// input, and captures both output streams and the status.
Result run_program(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace korvel::testing

// Sets `var` to the path of tool `name`, or ends the test: a failure under
// CI, a skip elsewhere.
#define KORVEL_NEED_TOOL(var, name)                                                    \
    const std::string var = ::korvel::testing::find_program(name);                     \
    if (var.empty()) {                                                                 \
        if (::korvel::testing::under_ci()) FAIL() << (name) << " is not installed";    \
        GTEST_SKIP() << (name) << " is not installed (scripts/deps.sh installs it)";   \
    }
