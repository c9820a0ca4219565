// Running the built korvel binary from a test: a scratch directory per test
// and the captured standard output, standard error and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

struct Result {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// A fresh directory under $TMPDIR (or /tmp), removed with all its files.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs the binary with word 0 "korvel" and the given words after it. The
// child's environment is the test's with TZ=UTC, then `env` applied.
Result run_korvel(const std::vector<std::string>& words,
                  const std::map<std::string, std::string>& env = {});

std::string korvel_binary();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
bool file_exists(const std::string& path);
// The names in the directory `path` but "." and "..", in byte order.
std::vector<std::string> names_in(const std::string& path);

}  // namespace korvel::testing
