// Shell commands for the tests that drive the built binary as an operator
// would: the commands exactly as the manual writes them, with $KORVEL naming
// the binary, run in a target directory, as this account or as nobody.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korvel_run.h"

namespace korvel::testing {

inline bool running_as_root() { return ::geteuid() == 0; }

// 'word' for sh, whatever the word holds.
inline std::string sh_word(const std::string& word) {
    std::string q = "'";
    for (const char c : word) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// Runs `command` with sh in `directory`; as nobody through setpriv when
// `as_nobody` and the tests run as root. Standard output and error are
// kept apart; the status is the shell's.
inline Result shell(const std::string& directory, const std::string& command,
                    bool as_nobody = false) {
    const TempDir scratch;
    const std::string err = scratch.file("err");
    std::string script = "cd " + sh_word(directory) + " && KORVEL=" + sh_word(korvel_binary()) +
                         " && export TZ=UTC && " + command;
    std::string line = "sh -c " + sh_word(script);
    if (as_nobody && running_as_root()) {
        line = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + line;
    }
    line += " 2>" + sh_word(err);
    Result r;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.err = read_file(err);
    return r;
}

// Lines of `text`, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return lines;
}

}  // namespace korvel::testing
