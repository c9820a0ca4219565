// Starting the korvel binary as a child that the reliability tests control:
// killed at a chosen moment, many held at one start line, run under a
// resource limit, as another user or with a standard descriptor closed,
// none of which run_korvel can do.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvel_run.h"

extern char** environ;

namespace korvel::testing {

// Exit status of a child whose setup failed before korvel started (user
// switch refused, binary not executable for that user); tests skip on it.
constexpr int kChildSetupFailed = 126;

struct ChildSetup {
    std::string in_path;                 // where the child's stdin comes from; empty: the test's
    std::string out_path = "/dev/null";  // where the child's stdout goes
    std::string err_path = "/dev/null";
    std::optional<rlim_t> fsize_limit;  // RLIMIT_FSIZE in bytes
    bool ignore_sigxfsz = false;        // writes past the limit then fail with EFBIG
    std::optional<rlim_t> address_space_limit;  // RLIMIT_AS in bytes
    std::optional<rlim_t> descriptor_limit;     // RLIMIT_NOFILE
    std::optional<uid_t> as_user;       // run as this user and its same-numbered group
    std::vector<gid_t> groups;          // with as_user: its supplementary groups
    std::string binary;                 // another build of korvel; empty: the tool
    std::vector<int> closed;            // standard descriptors closed before exec
    std::vector<std::string> env;       // NAME=value added to the environment
    int start_gun[2] = {-1, -1};        // a pipe: wait for the close of its write end before exec
};

// The binary's environment: the test's own, with TZ fixed to UTC.
inline std::vector<std::string> child_environment() {
    std::vector<std::string> env{"TZ=UTC"};
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("TZ=", 0) != 0) env.emplace_back(*e);
    }
    return env;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] inline void exec_child(const ChildSetup& setup, char* const* argv, char* const* envp,
                                    const char* binary) {
    const int out = ::open(setup.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(setup.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(kChildSetupFailed);
    ::close(out);
    ::close(err);
    if (!setup.in_path.empty()) {
        const int in = ::open(setup.in_path.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) ::_exit(kChildSetupFailed);
        if (in != 0) ::close(in);
    }
    if (setup.start_gun[0] >= 0) {
        ::close(setup.start_gun[1]);  // else this child's own copy keeps the pipe open
        char c;
        while (::read(setup.start_gun[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::close(setup.start_gun[0]);
    }
    if (setup.as_user) {
        if (::setgroups(setup.groups.size(), setup.groups.data()) != 0 ||
            ::setgid(*setup.as_user) != 0 ||
            ::setuid(*setup.as_user) != 0 || ::access(binary, X_OK) != 0) {
            ::_exit(kChildSetupFailed);
        }
    }
    if (setup.ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
    if (setup.fsize_limit) {
        const rlimit lim{*setup.fsize_limit, *setup.fsize_limit};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(kChildSetupFailed);
    }
    if (setup.address_space_limit) {
        const rlimit lim{*setup.address_space_limit, *setup.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(kChildSetupFailed);
    }
    for (const int fd : setup.closed) ::close(fd);
    if (setup.descriptor_limit) {
        const rlimit lim{*setup.descriptor_limit, *setup.descriptor_limit};
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(kChildSetupFailed);
    }
    ::execve(binary, argv, envp);
    ::_exit(kChildSetupFailed);
}

// Starts korvel with word 0 "korvel" and `words` after it; returns its pid.
inline pid_t spawn_korvel(const std::vector<std::string>& words, const ChildSetup& setup = {}) {
    std::vector<std::string> argv_s{"korvel"};
    argv_s.insert(argv_s.end(), words.begin(), words.end());
    std::vector<std::string> env_s = child_environment();
    env_s.insert(env_s.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string binary = setup.binary.empty() ? korvel_binary() : setup.binary;

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(setup, argv.data(), envp.data(), binary.c_str());
    return pid;
}

// Exit status as run_korvel reports it: 128 + signal when killed.
inline int status_of(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

inline int wait_child(pid_t pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status_of(wstatus);
}

// The child's status once it ends, or -1 after `limit`, when it is killed:
// a run that hangs fails the test instead of holding the suite.
inline int wait_at_most(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int wstatus = 0;
        if (::waitpid(pid, &wstatus, WNOHANG) == pid) return status_of(wstatus);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            wait_child(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs to the end with stdout and stderr captured in files of `scratch`.
inline Result run_child(const std::vector<std::string>& words, ChildSetup setup,
                        const TempDir& scratch) {
    setup.out_path = scratch.file("child.out");
    setup.err_path = scratch.file("child.err");
    Result r;
    r.status = wait_child(spawn_korvel(words, setup));
    r.out = read_file(setup.out_path);
    r.err = read_file(setup.err_path);
    return r;
}

// The file's contents, or nothing when there is no such file.
inline std::optional<std::string> contents(const std::string& path) {
    if (!file_exists(path)) return std::nullopt;
    return read_file(path);
}

}  // namespace korvel::testing
