// The default build carries libdeflate and the C++ runtime inside the
// binary: every run starts thousands of times a minute, and loading shared
// libraries would cost more than the run's own work. The tool draws its
// graphs and writes its PNGs itself, so no build holds or calls libgd,
// libpng or zlib. Either link is position-independent and hardened: root
// runs the tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "korvel_run.h"

namespace {

using korvel::testing::korvel_binary;

struct Ldd {
    int status = -1;
    std::string out;
};

Ldd run_tool(const std::string& tool, const std::string& file) {
    Ldd r;
    const std::string cmd = tool + " '" + file + "' 2>&1";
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
    {"libgd.", "the tool draws its graphs itself; the shared libgd pulls in codecs, fonts and X11"},
    {"libstdc++.", "-static-libstdc++ saves about 1.5 ms per start"},
    {"libgcc_s.", "-static-libgcc goes with the static C++ runtime"},
    {"libdeflate.", "libdeflate.a is linked"},
    {"libpng16.", "the tool writes its PNGs without libpng"},
    {"libz.", "the tool compresses with libdeflate, not zlib"},
};

TEST(StaticLink, DefaultBinaryNeedsNoLibgdNoCxxRuntime) {
    const std::string binary = korvel_binary();
    if (cache_says(binary, "KORVEL_SHARED_GD:BOOL=ON")) GTEST_SKIP() << "built with KORVEL_SHARED_GD";
    if (cache_says(binary, "KORVEL_SANITIZE:BOOL=ON")) GTEST_SKIP() << "sanitizer build";
    if (cache_says(binary, "KORVEL_STATIC_RUNTIME:BOOL=OFF"))
        GTEST_SKIP() << "built without the static C++ runtime";

    const Ldd ldd = run_tool("ldd", binary);
    ASSERT_NE(ldd.status, -1) << "could not run ldd";
    if (ldd.out.find("libasan") != std::string::npos) GTEST_SKIP() << "sanitizer build";

    // A fully static binary is the limit case of what this test wants
    // (ldd says "statically linked" of a static-pie one).
    if (ldd.out.find("not a dynamic executable") != std::string::npos ||
        ldd.out.find("statically linked") != std::string::npos) {
        return;
    }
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

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// No build of the tool holds or calls libgd, libpng or zlib, whether it
// would hold them (a static link) or load them (a shared one): the symbol
// table names every function the binary defines or imports.
TEST(StaticLink, NoLibgdPngOrZlibCodeIsLinkedOrCalled) {
    const Ldd symbols = run_tool("nm", korvel_binary());
    ASSERT_EQ(symbols.status, 0) << symbols.out;
    ASSERT_TRUE(has(symbols.out, " T main\n")) << "no symbol table read";
    ASSERT_TRUE(has(symbols.out, " libdeflate_zlib_compress\n")) << "the encoder's own library";
    std::string line;
    std::istringstream lines(symbols.out);
    while (std::getline(lines, line)) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        EXPECT_NE(name.rfind("png_", 0), 0u) << "libpng: " << line;
        EXPECT_NE(name.rfind("gdImage", 0), 0u) << "libgd: " << line;
        EXPECT_NE(name.rfind("gdFont", 0), 0u) << "libgd's fonts: " << line;
        for (const char* zlib : {"deflate", "deflateInit2_", "inflate", "inflateInit2_", "crc32",
                                 "adler32", "compress2", "uncompress"}) {
            EXPECT_NE(name, zlib) << "zlib: " << line;
        }
    }
}

// The link: position-independent (so the binary's own addresses are
// randomised), static-pie in the default build; a dynamic one with its
// relocations read-only and bound at start.
TEST(HardenedBinary, IsPositionIndependentAndDynamicLinksAreReadOnly) {
    const std::string binary = korvel_binary();
    const Ldd header = run_tool("readelf -hlW", binary);
    ASSERT_EQ(header.status, 0) << header.out;
    EXPECT_TRUE(has(header.out, "Type:                              DYN")) << header.out;
    const Ldd dynamic = run_tool("readelf -dW", binary);
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    EXPECT_TRUE(has(dynamic.out, "Flags: PIE") || has(dynamic.out, " PIE")) << dynamic.out;
    const bool interpreted = has(header.out, "INTERP");
    if (!cache_says(binary, "KORVEL_SHARED_GD:BOOL=ON") &&
        !cache_says(binary, "KORVEL_SANITIZE:BOOL=ON") &&
        !cache_says(binary, "KORVEL_STATIC_RUNTIME:BOOL=OFF")) {
        EXPECT_FALSE(interpreted) << "the default build is static-pie:\n" << header.out;
        EXPECT_FALSE(has(dynamic.out, "(NEEDED)")) << dynamic.out;
    }
    if (interpreted) {
        EXPECT_TRUE(has(header.out, "GNU_RELRO")) << header.out;
        EXPECT_TRUE(has(dynamic.out, "BIND_NOW") || has(dynamic.out, "Flags: NOW"))
            << dynamic.out;
    }    // Where the linker packs relative relocations, the start reads them packed.
    if (cache_says(binary, "KORVEL_HAVE_PACKED_RELOCS:INTERNAL=1")) {
        EXPECT_TRUE(has(dynamic.out, "(RELR)")) << dynamic.out;
    }
}

// The tool's own code: the stack protector and the checked libc calls in
// what it compiles, and, on x86-64, the control-flow protection marks.
TEST(HardenedBinary, OwnCodeHasStackProtectorFortifyAndCfProtection) {
    const std::string binary = korvel_binary();
    if (cache_says(binary, "KORVEL_SANITIZE:BOOL=ON")) GTEST_SKIP() << "sanitizer build";
    if (cache_says(binary, "CMAKE_BUILD_TYPE:STRING=Debug")) GTEST_SKIP() << "Debug: no _FORTIFY_SOURCE";
    const std::string driver = binary.substr(0, binary.rfind('/')) + "/libkorvel_driver.a";
    const Ldd symbols = run_tool("nm", driver);
    ASSERT_EQ(symbols.status, 0) << symbols.out;
    EXPECT_TRUE(has(symbols.out, " U __stack_chk_fail\n")) << "no -fstack-protector-strong";
    EXPECT_TRUE(has(symbols.out, " U __fprintf_chk\n")) << "no _FORTIFY_SOURCE";
#if defined(__x86_64__)
    const Ldd notes = run_tool("readelf -nW", driver);
    ASSERT_EQ(notes.status, 0) << notes.out;
    EXPECT_TRUE(has(notes.out, "x86 feature: IBT, SHSTK")) << "no -fcf-protection";
#endif
}

}  // namespace
