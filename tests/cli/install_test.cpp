// What an administrator gets from `cmake --install`: the binary, its
// compressed manual page, copyright and changelog under the prefix, the
// binary working from there. The build directory is the one holding the
// tested binary, so the test installs what was built; one more installs
// from a build of the tool alone, as the demo makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_run.h"

namespace {

using korvel::testing::file_exists;
using korvel::testing::korvel_binary;
using korvel::testing::read_file;
using korvel::testing::TempDir;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `path` with the given argv (word 0 included), its output streams
// captured in files of `scratch`; PATH is searched when `path` has no slash.
Outcome run(const TempDir& scratch, const std::string& path, const std::vector<std::string>& argv) {
    const std::string out = scratch.file("stdout");
    const std::string err = scratch.file("stderr");
    std::vector<std::string> words(argv);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execvp(path.c_str(), args.data());
        ::_exit(127);
    }
    Outcome r;
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

bool cmake_on_path() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/cmake";
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The source tree the build was configured from, as its cache records it.
std::string source_dir_of(const std::string& build_dir) {
    std::istringstream cache(read_file(build_dir + "/CMakeCache.txt"));
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::string line;
    while (std::getline(cache, line)) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "";
}

// Every file and link under `dir`, by its path relative to it.
std::set<std::string> files_under(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_directory()) files.insert(std::filesystem::relative(e.path(), dir).string());
    }
    return files;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// One fresh `cmake --install` of the tested build per test.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cmake_on_path()) GTEST_SKIP() << "cmake is not on PATH";
        const std::string binary = korvel_binary();
        build_dir = binary.substr(0, binary.rfind('/'));
        source_dir = source_dir_of(build_dir);
        ASSERT_FALSE(source_dir.empty());
        const Outcome install =
            run(scratch, "cmake", {"cmake", "--install", build_dir, "--prefix", prefix.path});
        ASSERT_EQ(install.status, 0) << install.out << install.err;
    }

    std::string build_dir;
    std::string source_dir;
    TempDir scratch;
    TempDir prefix;
};

TEST_F(Install, PutsTheBinaryUnderThePrefixAndItRuns) {
    // Where GNUInstallDirs puts it on Debian.
    const std::string installed = prefix.file("bin/korvel");
    ASSERT_TRUE(is_executable_file(installed));

    // A bare invocation of the installed binary: the usage message on
    // standard error, nothing on standard output, status 1.
    const std::string usage =
        "korvel for quasten " KORVEL_TEST_VERSION
        "\nUsage: korvel directory basename [sampletime] [t sampletime] [-(t)ransparent] "
        "[-(b)order][u|a|g|h|m in out abs_max] [i/p file maxvi maxvo maxx maxy growright step "
        "bits]\n";
    const Outcome bare = run(scratch, installed, {"korvel"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, usage);

    // And it does real work from there: a first update makes a log.
    TempDir target;
    const Outcome update =
        run(scratch, installed, {"korvel", target.path, "t1", "1000000200", "g", "5", "7", "100"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.out, "");
    EXPECT_EQ(read_file(target.file("t1.log")).rfind("1000000200 5 7\n1000000200 0 0 0 0\n", 0), 0u);
}

// The page as man-db reads it on Debian: gzip'ed, and only that one copy.
// Its header holds no name or time (gzip -n), so rebuilding the same page
// gives the same bytes.
TEST_F(Install, PutsTheManualPageCompressedAndUnchanged) {
    const std::string manual = prefix.file("share/man/man1/korvel.1.gz");
    ASSERT_TRUE(file_exists(manual));
    EXPECT_FALSE(file_exists(prefix.file("share/man/man1/korvel.1")));

    const Outcome unzip = run(scratch, "gzip", {"gzip", "-dc", manual});
    ASSERT_EQ(unzip.status, 0) << unzip.err;
    EXPECT_EQ(unzip.out, read_file(source_dir + "/doc/korvel.1"));

    const std::string gz = read_file(manual);
    ASSERT_GE(gz.size(), 10u);
    constexpr unsigned char kFileName = 0x08;  // FLG.FNAME, RFC 1952
    EXPECT_EQ(static_cast<unsigned char>(gz[3]) & kFileName, 0) << "the file name is stored";
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "a modification time is stored";
}

// The same gzip -n form for the changelog, whose newest entry must be the
// version being built: a version raised without its entry fails here.
TEST_F(Install, PutsTheChangelogWithAnEntryForThisVersion) {
    const std::string changelog = prefix.file("share/doc/korvel/changelog.gz");
    ASSERT_TRUE(file_exists(changelog));
    const Outcome unzip = run(scratch, "gzip", {"gzip", "-dc", changelog});
    ASSERT_EQ(unzip.status, 0) << unzip.err;
    EXPECT_EQ(unzip.out, read_file(source_dir + "/packaging/changelog"));
    EXPECT_EQ(unzip.out.substr(0, unzip.out.find('\n')),
              "korvel (" KORVEL_TEST_VERSION ") unstable; urgency=medium");
}

// The copyright file names the licence of every library linked into the
// installed binary and of none that is not. What is linked in is read from
// the binary itself: every library it does not load as a shared one (its
// own NEEDED entries; ldd would add a shared library's dependencies) and,
// for those a static link could pull in, whether their code is there.
TEST_F(Install, CopyrightCoversExactlyTheLibrariesLinkedIn) {
    const std::string copyright = read_file(prefix.file("share/doc/korvel/copyright"));
    const std::string format =
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
    ASSERT_EQ(copyright.rfind(format, 0), 0u);
    const std::string own = "\nFiles: *\nCopyright: 2026 the korvel developers\nLicense: Expat\n";
    EXPECT_NE(copyright.find(own), std::string::npos);

    const std::string binary = prefix.file("bin/korvel");
    const Outcome readelf = run(scratch, "readelf", {"readelf", "-d", binary});
    ASSERT_EQ(readelf.status, 0) << readelf.err;
    // Any dynamic binary needs the C library, and a static-pie one has a
    // dynamic section with nothing needed: proves the output was read.
    const bool static_pie = readelf.out.find("Dynamic section at offset") != std::string::npos &&
                            readelf.out.find("(NEEDED)") == std::string::npos;
    ASSERT_TRUE(readelf.out.find("There is no dynamic section") != std::string::npos ||
                readelf.out.find("[libc.so.6]") != std::string::npos || static_pie)
        << readelf.out;
    // The installed binary is not stripped: its own symbols say what it holds.
    const Outcome nm = run(scratch, "nm", {"nm", binary});
    ASSERT_EQ(nm.status, 0) << nm.err;
    ASSERT_NE(nm.out.find(" T main\n"), std::string::npos) << "no symbols read";

    struct Library {
        const char* paragraph;  // its Files line(s) in the copyright file
        const char* shared_as;  // the NEEDED entry that loads it instead
        const char* code;       // a function only it defines, or null when NEEDED says all
    };
    constexpr Library kLibraries[] = {
        // The tool draws its graphs itself: libgd is the tests' alone.
        {"\nFiles: libgd/*\n", "[libgd.so.3]", "gdImageCreate"},
        {"\nFiles: libdeflate/*\n", "[libdeflate.so.0]", nullptr},
        // libgd's PNG code would bring them; the tool writes its PNGs itself.
        {"\nFiles: libpng/*\n", "[libpng16.so.16]", "png_write_row"},
        {"\nFiles: zlib/*\n", "[libz.so.1]", "deflateInit2_"},
        {"\nFiles: gcc/libstdc++-v3/*\n       gcc/libgcc/*\n", "[libstdc++.so.6]", nullptr},
        {"\nFiles: glibc/*\n", "[libc.so.6]", nullptr},
    };
    for (const Library& lib : kLibraries) {
        const bool linked_in =
            readelf.out.find(lib.shared_as) == std::string::npos &&
            (lib.code == nullptr || nm.out.find(std::string(" T ") + lib.code + "\n") != std::string::npos);
        EXPECT_EQ(copyright.find(lib.paragraph) != std::string::npos, linked_in)
            << lib.paragraph << (linked_in ? "is linked in; NEEDED:\n" : "is not linked in; NEEDED:\n")
            << readelf.out;
    }
}

// ./scripts/demo configures without the tests and builds the korvel target
// alone; an install from there must need no file that only another target
// makes, and put every file of a full install in place.
TEST(InstallOfTheToolAlone, PutsEveryFileInPlace) {
    if (!cmake_on_path()) GTEST_SKIP() << "cmake is not on PATH";
    TempDir scratch, build, prefix;
    const std::vector<std::vector<std::string>> steps = {
        {"cmake", "-S", KORVEL_SOURCE_DIR, "-B", build.path, "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"},
        {"cmake", "--build", build.path, "--target", "korvel", "-j", "4"},
        {"cmake", "--install", build.path, "--prefix", prefix.path},
    };
    for (const auto& step : steps) {
        const Outcome r = run(scratch, "cmake", step);
        ASSERT_EQ(r.status, 0) << step[1] << ":\n" << r.out << r.err;
    }
    const std::set<std::string> expected = {
        "bin/korvel",
        "bin/korvel-collect",
        "etc/default/korvel-collect",
        "lib/systemd/system/korvel-collect.service",
        "lib/systemd/system/korvel-collect.timer",
        "share/doc/korvel/changelog.gz",
        "share/doc/korvel/copyright",
        "share/lintian/overrides/korvel",  // the default build links statically
        "share/man/man1/korvel-collect.1.gz",
        "share/man/man1/korvel.1.gz",
    };
    EXPECT_EQ(files_under(prefix.path), expected);
    EXPECT_TRUE(is_executable_file(prefix.file("bin/korvel")));
}

}  // namespace
