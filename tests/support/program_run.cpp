// fork and exec as for the binary itself; the input is written from a
// second pipe while both outputs are drained, so large texts never stall.
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace korvel::testing {

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry traditionally means the current directory; it is passed over here.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // Directories usually pass the X_OK test too, so the candidate must also be a regular
        // file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

bool under_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact text counts: CI=1 is not CI here.
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

Result run_program(const std::vector<std::string>& argv_words, const std::string& input) {
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words = argv_words;
    std::vector<char*> argv;
    // The reference matters: argv points into the strings of words, which must stay unchanged
    // until the exec.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The child must drop its own copy of the input's write end, or its standard input would
        // never reach end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            ::close(fd);
        }
        ::setenv("TZ", "UTC", 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // A tool that stops reading early must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    Result r;
    std::size_t written = 0;
    if (input.empty()) {
        ::close(in_pipe[1]);
        // poll ignores a negative descriptor and clears its revents, so -1 marks a finished stream
        // throughout the loop.
        in_pipe[1] = -1;
    }
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    char buf[65536];
    // Only the outputs decide the end, since a program may finish without reading all its input.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // A failed poll, such as an interrupted one, is retried before revents is looked at.
        if (::poll(fds, 3, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and ends
            // that stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
            const ssize_t n = ::write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A full pipe (EAGAIN) waits for the next poll. Any other error, such as EPIPE from a
            // closed reader, gives up the remaining input.
            if (n < 0 && errno != EAGAIN) written = input.size();
            if (written == input.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    // Closed before the wait, so that a child still reading its input sees the end and can exit.
    if (fds[2].fd >= 0) ::close(fds[2].fd);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // Death by signal 9 gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

}  // namespace korvel::testing
