// What the fuzz targets share: splitting an input into words, a scratch
// directory on a memory file system where one exists (the update fsyncs,
// which on a disk would bound the fuzzer to a few hundred runs a second),
// and stopping loudly when a property fails.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::fuzz {

// Words one per line, as a shell script would pass them.
inline std::vector<std::string> split_words(const uint8_t* data, size_t size, size_t max_words) {
    std::vector<std::string> words;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && words.size() < max_words) {
        const size_t nl = rest.find('\n');
        words.emplace_back(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return words;
}

[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok) finding(what);
}

// A fresh directory for the fuzzer's files, removed by no one: the system's
// temporary area cleans it.
inline std::string scratch_dir() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/korvel-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Removes every entry of a directory without subdirectories of its own.
inline void empty_dir(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
}

inline std::set<int> open_fds() {
    std::set<int> fds;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return fds;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
    }
    ::closedir(d);
    return fds;
}

// A run gives back every descriptor it opened, the lock's included: in one
// process a leak would pile up until the descriptor limit stops every run
// (and a held lock would make the next run wait for ever).
inline void require_no_new_fds(const std::set<int>& before, const char* what) {
    const std::set<int> now = open_fds();
    if (now == before) return;
    for (const int fd : now) {
        if (before.count(fd)) continue;
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        std::fprintf(stderr, "open: %d -> %s\n", fd, n > 0 ? target : "?");
    }
    finding(what);
}

}  // namespace korvel::fuzz
