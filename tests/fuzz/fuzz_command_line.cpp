// Whole command lines run in-process against a fixed log. Words are kept
// inside a scratch directory (no "/" survives) and the sizes of graphs the
// tool would draw are capped, so the fuzzer explores the command language
// and the tool's refusals rather than huge images; after each run the logs
// left behind must still load, and so must a billing store.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_words.h"
#include "korvel/driver.h"
#include "log/billing_file.h"
#include "log/history.h"
#include "log/load.h"

namespace {

using korvel::fuzz::cap_graph_words;
using korvel::fuzz::confine;
using korvel::fuzz::require;

constexpr std::size_t kMaxWords = 128;
std::string g_scratch;
std::string g_home;
std::string g_log;

// Other starting points for a run, picked by a leading word "@1" to "@3".
std::string g_rowless = "1700006400 123456789 987654321\n";
std::string g_corrupt = "1700006400 1 2\n1700006100 1 2\n1700009000 1 2\n";

// A log of eight hours in five-minute rows, with varied values.
std::string fixed_log() {
    const int64_t t0 = 1700006400;
    std::string s = std::to_string(t0) + " 123456789 987654321\n";
    for (int k = 0; k < 100; ++k) {
        const int64_t in = 1000 + (k * 7919) % 5000;
        const int64_t out = 3000 + (k * 104729) % 9000;
        s += std::to_string(t0 - 300 * k) + ' ' + std::to_string(in) + ' ' + std::to_string(out) +
             ' ' + std::to_string(in + k % 700) + ' ' + std::to_string(out + k % 300) + '\n';
    }
    return s;
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) korvel::fuzz::finding("cannot write the fixed log");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A log or backup the run wrote (anything but a file planted before it)
// must load.
void check_loads(const char* name, const std::string& planted_log, const std::string& planted_old) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return;
    std::string text;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    if (text == planted_log || text == planted_old) return;
    korvel::log::Log log;
    std::vector<korvel::log::LoadNotice> notices;
    require(korvel::log::load_file(log, AT_FDCWD, name, notices) == korvel::log::FileLoad::kLoaded,
            "a run left a log that does not load");
}

// A billing store a run left (B made it, updates rewrote it) must load.
void check_store_loads() {
    const korvel::log::BillLoad store = korvel::log::load_bill(AT_FDCWD, "target.bill");
    require(store.status == korvel::log::BillLoad::kMissing ||
                store.status == korvel::log::BillLoad::kLoaded,
            "a run left a billing store that does not load");
}

// Plants the log and backup a leading word "@N" picks (the word is not a
// command word); without one, the full log and the same text as backup.
void plant(std::vector<std::string>& words, std::string& log, std::string& old) {
    std::string pick;
    if (!words.empty() && words[0].size() == 2 && words[0][0] == '@') {
        pick = words[0];
        words.erase(words.begin());
    }
    log = old = g_log;
    if (pick == "@1") log = g_rowless;  // a log without rows
    if (pick == "@2") log = old = "";   // a target's first run: no files
    if (pick == "@3") log = g_corrupt;  // a corrupt log and a good backup
    if (!log.empty()) write_text(g_scratch + "/target.log", log);
    if (!old.empty()) write_text(g_scratch + "/target.old", old);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = korvel::fuzz::scratch_dir();
    char* cwd = ::getcwd(nullptr, 0);
    g_home = cwd ? cwd : "/";
    std::free(cwd);
    g_log = fixed_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An input leaves as many descriptors open as it found, however it
    // ends. (Between inputs the fuzzer's own symbolizer may open pipes.)
    const std::set<int> at_start = korvel::fuzz::open_fds();
    korvel::fuzz::empty_dir(g_scratch);
    std::vector<std::string> input = korvel::fuzz::split_words(data, size, kMaxWords);
    std::string log, old;
    plant(input, log, old);

    std::vector<std::string> words{"korvel", g_scratch, "target"};
    for (std::string& w : input) {
        confine(w);
        words.push_back(std::move(w));
    }
    cap_graph_words(words);

    const std::set<int> fds = korvel::fuzz::open_fds();
    try {
        korvel::RunContext context = korvel::process_context();
        const int status = korvel::run(context, words);
        require(status == 0 || status == 1 || status == 2,
                "run ended with a status other than 0, 1 or 2");
    } catch (const std::bad_alloc&) {
        // main's net: reported there with status 1.
    }
    korvel::fuzz::require_no_new_fds(fds, "the run left a descriptor open");
    require(::chdir(g_home.c_str()) == 0, "cannot return to the starting directory");

    require(::chdir(g_scratch.c_str()) == 0, "cannot enter the scratch directory");
    check_loads("target.log", log, old);
    check_loads("target.old", log, old);
    check_store_loads();
    require(::chdir(g_home.c_str()) == 0, "cannot return to the starting directory");
    korvel::fuzz::require_no_new_fds(at_start, "an input left a descriptor open");
    return 0;
}
