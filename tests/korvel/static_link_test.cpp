// The default build carries libgd, libpng, zlib and the C++ runtime inside
// the binary: every run starts thousands of times a minute, and loading the
// shared libgd's fifty-odd libraries would cost more than the run's own work.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "korvel_run.h"

namespace {

using korvel::testing::korvel_binary;

struct Ldd {
    int status = -1;
    std::string out;
};

Ldd run_ldd(const std::string& binary) {
    Ldd r;
    const std::string cmd = "ldd '" + binary + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[512];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
    r.status = ::pclose(p);
    return r;
}

// The build's own cache says whether this binary was meant to link shared
// libraries (KORVEL_SHARED_GD, or the sanitizer build, which drops the
// static runtime); only the default build is held to the static link.
bool cache_says(const std::string& binary, const std::string& entry) {
    const std::string dir = binary.substr(0, binary.rfind('/'));
    std::ifstream cache(dir + "/CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        if (line == entry) return true;
    }
    return false;
}

struct Forbidden {
    const char* soname_prefix;
    const char* why;
};

// The soname prefixes as ldd prints them at the start of a line (after a
// tab), so "libz." cannot match inside another library's name.
constexpr Forbidden kForbidden[] = {
    {"libgd.", "libgd.a is linked; the shared one pulls in codecs, fonts and X11"},
    {"libstdc++.", "-static-libstdc++ saves about 1.5 ms per start"},
    {"libgcc_s.", "-static-libgcc goes with the static C++ runtime"},
    {"libpng16.", "libpng16.a comes with the static libgd"},
    {"libz.", "libz.a comes with the static libgd"},
};

TEST(StaticLink, DefaultBinaryNeedsNoLibgdNoCxxRuntime) {
    const std::string binary = korvel_binary();
    if (cache_says(binary, "KORVEL_SHARED_GD:BOOL=ON")) GTEST_SKIP() << "built with KORVEL_SHARED_GD";
    if (cache_says(binary, "KORVEL_SANITIZE:BOOL=ON")) GTEST_SKIP() << "sanitizer build";
    if (cache_says(binary, "KORVEL_STATIC_RUNTIME:BOOL=OFF"))
        GTEST_SKIP() << "built without the static C++ runtime";

    const Ldd ldd = run_ldd(binary);
    ASSERT_NE(ldd.status, -1) << "could not run ldd";
    if (ldd.out.find("libasan") != std::string::npos) GTEST_SKIP() << "sanitizer build";

    // A fully static binary is the limit case of what this test wants.
    if (ldd.out.find("not a dynamic executable") != std::string::npos) return;
    ASSERT_EQ(ldd.status, 0) << ldd.out;
    // ldd itself lists the C library for any dynamic binary: proves the
    // output was read at all, so the checks below cannot pass vacuously.
    ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;

    for (const Forbidden& f : kForbidden) {
        const std::string needle = std::string("\t") + f.soname_prefix;
        EXPECT_EQ(ldd.out.find(needle), std::string::npos)
            << f.soname_prefix << " is a shared dependency (" << f.why << "):\n"
            << ldd.out;
    }
}

}  // namespace
