// The one error type of the tool. Library code writes its message where the
// failure happens, then throws Fatal; only main turns it into an exit status,
// so every piece can run inside a test.
#pragma once

namespace korvel {

struct Fatal {
    int status;  // the process's exit status
};

[[noreturn]] inline void fail(int status = 1) { throw Fatal{status}; }

}  // namespace korvel
