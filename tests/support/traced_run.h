// Running the binary under strace, for the tests that watch or steer its
// system calls: a call killed or failed at its Nth time, a pause after
// each, the trace read back. LeakSanitizer cannot run under ptrace, so it is
// turned off for the traced run; the rest of the sanitizers still run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "korvel_run.h"
#include "program_run.h"

namespace korvel::testing {

struct TracedRun {
    Result result;                   // the binary's (strace passes its status on)
    std::vector<std::string> trace;  // the trace's lines
};

// Runs korvel with `words` under strace, tracing the set `calls`, with
// `options` (such as "-e", "inject=renameat:error=EIO") before the binary.
// Nothing when strace is missing or cannot trace here (ptrace refused).
inline std::optional<TracedRun> run_traced(const std::vector<std::string>& words,
                                           const std::string& calls,
                                           const std::vector<std::string>& options,
                                           const TempDir& scratch) {
    if (find_program("strace").empty()) return std::nullopt;
    const std::string trace = scratch.file("trace");
    const std::string out = scratch.file("traced.out"), err = scratch.file("traced.err");
    // One -q: the exit lines stay, so a trace is never empty.
    std::vector<std::string> command{"strace", "-f", "-q", "-o", trace, "-e", "trace=" + calls};
    command.insert(command.end(), options.begin(), options.end());
    // Found through PATH, so that the binary's word 0 is "korvel", as the
    // messages name it.
    command.push_back("korvel");
    command.insert(command.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : command) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::unlink(trace.c_str());
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
            ::_exit(kChildSetupFailed);
        }
        ::setenv("TZ", "UTC", 1);
        const std::string binary = korvel_binary();
        const char* path = std::getenv("PATH");
        const std::string search = binary.substr(0, binary.rfind('/')) + ":" + (path ? path : "");
        ::setenv("PATH", search.c_str(), 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_options =
            std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        ::execvp("strace", argv.data());
        ::_exit(127);
    }
    TracedRun run;
    run.result.status = wait_child(pid);
    run.result.out = read_file(out);
    run.result.err = read_file(err);
    const std::string text = read_file(trace);
    const bool refused = run.result.err.rfind("strace: ", 0) == 0 &&
                         run.result.err.find("ptrace") != std::string::npos;
    if (text.empty() || refused) return std::nullopt;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        run.trace.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return run;
}

}  // namespace korvel::testing
