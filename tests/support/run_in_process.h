// Whole runs of the tool in the test's own process, as main makes them but
// for what a test fixes: the words of a command line through korvel::run,
// a context whose outputs are kept, the zone UTC, a one-second lock wait
// and the umask 022. A batch writes its replies and messages to streams,
// so it gets memory streams, and its FILE takes standard input's place
// for the run; the test's own comes back after. So whatever the table of
// system calls holds (a power cut, failing flushes) reaches every step of
// the run. One run at a time, from the test's thread.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel/driver.h"
#include "korvel/run_context.h"

namespace korvel::testing {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string utc_zone() { return "UTC"; }

// A context as main's, with its outputs kept in `run`, or written to the
// streams given.
inline RunContext context_for(RunResult& run, std::FILE* out = nullptr, std::FILE* err = nullptr) {
    RunContext c;
    c.out = out != nullptr ? Output{out, nullptr} : Output{nullptr, &run.out};
    c.err = err != nullptr ? Output{err, nullptr} : Output{nullptr, &run.err};
    c.clock = system_clock;
    c.zone = utc_zone;
    c.lock_timeout = std::chrono::seconds(1);
    c.umask = 022;
    return c;
}

// korvel with `words` after its name.
inline RunResult run_in_process(const std::vector<std::string>& words) {
    RunResult run;
    RunContext c = context_for(run);
    std::vector<std::string> line{"korvel"};
    line.insert(line.end(), words.begin(), words.end());
    run.status = korvel::run(c, line);
    return run;
}

// A text a memory stream gathers, read once the stream is closed.
struct MemoryStream {
    MemoryStream() : stream(::open_memstream(&bytes, &size)) {}
    ~MemoryStream() {
        if (stream != nullptr) std::fclose(stream);
        std::free(bytes);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::string close() {
        std::fclose(stream);
        stream = nullptr;
        return std::string(bytes, size);
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* stream = nullptr;
};

// korvel --batch `input`.
inline RunResult run_batch_in_process(const std::string& input) {
    RunResult run;
    MemoryStream out, err;
    RunContext c = context_for(run, out.stream, err.stream);
    const int standard_input = ::dup(STDIN_FILENO);
    run.status = korvel::run(c, {"korvel", "--batch", input});
    ::dup2(standard_input, STDIN_FILENO);
    ::close(standard_input);
    run.out = out.close();
    run.err = err.close();
    return run;
}

}  // namespace korvel::testing
