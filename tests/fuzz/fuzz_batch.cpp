// The command-line target's batch twin: an input is a batch's input, each
// line's words made safe as the command-line target makes them and run
// against a target in the scratch directory. The batch must read it to the
// end, give one reply per line that is not skipped, leave no descriptor
// open, and leave logs that load.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_words.h"
#include "korvel/batch.h"
#include "korvel/batch_line.h"
#include "korvel/run_context.h"
#include "log/history.h"
#include "log/load.h"

namespace {

using korvel::fuzz::require;

// Skipped lines use up this budget too, since the loop counts a line before it knows whether it
// will run; text past the sixteenth line is ignored.
constexpr std::size_t kMaxLines = 16;

std::string g_scratch;
// Written as both log and backup before each input: the sample line, then two rows 300 s apart,
// newest first.
std::string g_log = "1700006400 123456789 987654321\n1700006400 10 20 30 40\n1700006100 1 2 3 4\n";

// A quote inside the word closes the quoting, adds an escaped quote and reopens it, so it's
// becomes 'it'\''s'. An empty word becomes '' and so keeps its place in the line.
std::string quoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) korvel::fuzz::finding("cannot write a file of the input");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A file that cannot be opened reads as empty text, which then yields no verdicts.
std::string read_text(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = korvel::fuzz::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::set<int> at_start = korvel::fuzz::open_fds();
    korvel::fuzz::empty_dir(g_scratch);
    write_text(g_scratch + "/target.log", g_log);
    write_text(g_scratch + "/target.old", g_log);

    // Each line's words kept inside the scratch directory, its malformed
    // lines as they came.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string input;
    std::size_t runs = 0, lines = 0;
    // The <= lets an empty input, or the text after a final newline, count as one more empty line:
    // "a\n" has size 2, and the second pass starts at 2.
    for (std::size_t at = 0; at <= text.size() && lines < kMaxLines; ++lines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        korvel::BatchLine split = korvel::split_batch_line(line);
        if (split.status == korvel::BatchLine::kSkip) continue;
        // Malformed lines are passed on unchanged and still count as runs, because each must get a
        // reply.
        if (split.status != korvel::BatchLine::kRun) {
            input += line + "\n";
            ++runs;
            continue;
        }
        std::vector<std::string> words{"korvel", g_scratch, "target"};
        for (std::string& w : split.words) {
            korvel::fuzz::confine(w);
            words.push_back(std::move(w));
        }
        korvel::fuzz::cap_graph_words(words);
        // Starts at 1 to leave out the program name, which batch lines do not carry; each line
        // therefore begins with the scratch directory and the target.
        for (std::size_t k = 1; k < words.size(); ++k) input += (k > 1 ? " " : "") + quoted(words[k]);
        input += "\n";
        ++runs;
    }
    const std::string input_file = g_scratch + "/input";
    write_text(input_file, input);

    const std::string replies_file = g_scratch + "/replies";
    std::FILE* replies = std::fopen(replies_file.c_str(), "wb");
    std::FILE* messages = std::fopen("/dev/null", "wb");
    require(replies != nullptr && messages != nullptr, "cannot open the batch's outputs");
    // Taken after both streams are open, so that only descriptors opened by the batch itself count
    // as new.
    const std::set<int> fds = korvel::fuzz::open_fds();
    korvel::RunContext context = korvel::process_context();
    context.out.stream = replies;
    context.err.stream = messages;
    int status = 1;
    try {
        status = korvel::run_batch(context, {"korvel", "--batch", input_file});
    } catch (const std::bad_alloc&) {
        status = 0;  // main's net: reported there
    }
    korvel::fuzz::require_no_new_fds(fds, "the batch left a descriptor open");
    // Closing flushes the buffered replies, which must happen before the file is read back by
    // name.
    std::fclose(replies);
    std::fclose(messages);
    require(status == 0, "a batch that read its input to the end failed");

    // One reply per run, each ending in OK or ERROR N.
    const std::string out = read_text(replies_file);
    std::size_t verdicts = 0;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) break;
        const std::string l = out.substr(at, end - at);
        // Size 7 allows exactly one character after "ERROR ", so "ERROR 2" counts and "ERROR 12"
        // does not. Other output lines are passed over, and a last line without a newline is not
        // counted.
        if (l == "OK" || (l.rfind("ERROR ", 0) == 0 && l.size() == 7)) ++verdicts;
        at = end + 1;
    }
    require(verdicts >= runs, "fewer replies than runs");

    for (const char* name : {"/target.log", "/target.old"}) {
        const std::string file = g_scratch + name;
        // A log or backup that no longer exists is accepted; one that exists must load.
        if (::access(file.c_str(), F_OK) != 0) continue;
        korvel::log::Log log;
        std::vector<korvel::log::LoadNotice> notices;
        require(korvel::log::load_file(log, AT_FDCWD, file, notices) ==
                    korvel::log::FileLoad::kLoaded,
                "a batch left a log that does not load");
    }
    // Compares with the set taken on entry, so it also covers the files opened here around the
    // batch.
    korvel::fuzz::require_no_new_fds(at_start, "an input left a descriptor open");
    return 0;
}
