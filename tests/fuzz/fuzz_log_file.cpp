// Whole log files through the loader. Whatever it accepts, an update must
// then rewrite into a log that loads back cleanly and equals what the update
// left in memory, so no input can leave a log the next run cannot read. The
// health check reads each input too, as the log and as the backup, and must
// agree with the loader and give lines that stay one line and valid JSON.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "korvel/check.h"
#include "korvel/check_report.h"
#include "korvel/check_run.h"
#include "korvel/driver.h"
#include "log/history.h"
#include "log/load.h"
#include "log/update.h"

namespace {

using korvel::fuzz::require;
namespace log = korvel::log;
namespace base = korvel::base;
namespace store = korvel::store;

const std::string kBaseName = "fuzz";
std::string g_scratch;

bool write_whole(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

// The target of the run, in the scratch directory the input is written to.
store::Target here() { return store::Target{base::UniqueFd(AT_FDCWD), kBaseName}; }

void check_storage(const log::Log& log) {
    require(log.rows().size() >= static_cast<size_t>(log::kRowsPerGrowth) + 1,
            "storage smaller than it starts");
    require(log.valid_rows() >= 0 &&
                static_cast<size_t>(log.valid_rows()) + log::kLookAheadRows <= log.rows().size(),
            "fewer than two rows of look-ahead after the loaded rows");
}

// Loads the file as a run does (load_log, which gives a log without rows
// fresh ones) and takes the next sample.
void check_rewrite(int64_t last_time) {
    // The next sample five minutes on (or at the same time at the end of
    // time), and never before the earliest sample time a run accepts.
    const int64_t now = std::max(
        korvel::kSampleTimeThreshold + 1,
        last_time <= std::numeric_limits<int64_t>::max() - 300 ? last_time + 300 : last_time);
    log::Log memory;
    require(log::load_log(memory, here(), now).loaded, "a log that loaded does not load");
    log::NewSample sample;
    sample.time = now;
    sample.in = "123456789";
    sample.out = "987654321";
    sample.ceiling = 1000000000000;
    const log::UpdateOutcome updated = log::update(memory, here(), sample, 022);
    require(updated.status == log::UpdateOutcome::kWritten, "update failed on a log that loaded");
    require(exists("fuzz.old"), "the update did not replace the log");
    check_storage(memory);
    log::Log back;
    std::vector<log::LoadNotice> notices;
    require(log::load_file(back, AT_FDCWD, "fuzz.log", notices) == log::FileLoad::kLoaded &&
                notices.empty(),
            "the rewritten log does not load silently");
    require(back.newest_sample().time == now, "the rewritten log does not hold the new sample");
    require(back.valid_rows() == memory.valid_rows(),
            "memory and file differ in row count after the update");
    for (int i = 0; i < back.valid_rows(); ++i) {
        const log::Row& m = memory.row(static_cast<size_t>(i));
        const log::Row& f = back.row(static_cast<size_t>(i));
        if (m.time != f.time || m.in != f.in || m.out != f.out || m.in_peak != f.in_peak ||
            m.out_peak != f.out_peak) {
            std::fprintf(stderr,
                         "row %d: memory %lld %lld %lld %lld %lld, file %lld %lld %lld %lld %lld\n",
                         i, static_cast<long long>(m.time), static_cast<long long>(m.in),
                         static_cast<long long>(m.out), static_cast<long long>(m.in_peak),
                         static_cast<long long>(m.out_peak), static_cast<long long>(f.time),
                         static_cast<long long>(f.in), static_cast<long long>(f.out),
                         static_cast<long long>(f.in_peak), static_cast<long long>(f.out_peak));
            korvel::fuzz::finding("a row in memory differs from the file just written");
        }
    }
}

// One line, and in the JSON form no raw control character.
void check_lines(const korvel::TargetCheck& c) {
    const std::string text = korvel::check_text_line(c);
    const std::string json = korvel::check_json_line(c);
    require(text.find('\n') == text.size() - 1, "a check's text line is not one line");
    require(json.find('\n') == json.size() - 1, "a check's JSON line is not one line");
    for (size_t i = 0; i + 1 < json.size(); ++i) {
        const auto b = static_cast<unsigned char>(json[i]);
        require(b >= 0x20 && b != 0x7f, "a raw control character in a check's JSON line");
    }
}

// The check of the same file, first as the log, then as the backup alone.
// The scratch storage lives across inputs, as across a directory's targets,
// so rows one input left must never show in the next.
void check_health(const log::FileLoad result, const log::Log& loaded) {
    static korvel::CheckScratch scratch;
    const bool loads = result == log::FileLoad::kLoaded;
    const korvel::TargetRead read = korvel::read_target(AT_FDCWD, kBaseName, store::ReaderLock{}, scratch);
    for (const int64_t now : {int64_t{1766600000}, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()}) {
        const korvel::TargetCheck c = korvel::check_target(read, now, 3600);
        require((c.log.state == korvel::FileCheck::kLoads) == loads,
                "the check and the loader disagree on the log");
        require((c.state == korvel::Health::kDamaged) == !loads,
                "a log that loads is damaged, or one that does not is not");
        require(!loads || c.rows == loaded.valid_rows(), "the check counts other rows");
        check_lines(c);
    }
    require(::rename("fuzz.log", "fuzz.old") == 0, "cannot move the input to the backup");
    const korvel::TargetCheck b = korvel::check_target(
        korvel::read_target(AT_FDCWD, kBaseName, store::ReaderLock{}, scratch), 1766600000, 3600);
    require(b.state == korvel::Health::kDamaged && b.log.state == korvel::FileCheck::kMissing,
            "a target with no log is not damaged");
    require((b.backup.state == korvel::FileCheck::kLoads) == loads,
            "the check and the loader disagree on the backup");
    require(!loads || b.rows == loaded.valid_rows(), "the check counts other rows in the backup");
    check_lines(b);
    require(::rename("fuzz.old", "fuzz.log") == 0, "cannot move the input back");
}

void check_input(const uint8_t* data, size_t size) {
    korvel::fuzz::empty_dir(".");
    require(write_whole("fuzz.log", data, size), "cannot write the input");
    log::Log loaded;
    std::vector<log::LoadNotice> notices;
    const log::FileLoad result = log::load_file(loaded, AT_FDCWD, "fuzz.log", notices);
    require(result != log::FileLoad::kUnreadable, "a file just written is unreadable");
    check_storage(loaded);
    // Read in chunks or parsed whole, the same text loads the same.
    log::Log parsed;
    std::vector<log::LoadNotice> parse_notices;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    require(log::parse_log(text, "fuzz.log", parsed, parse_notices) == result &&
                parse_notices.size() == notices.size() && parsed.valid_rows() == loaded.valid_rows() &&
                parsed.newest_sample().time == loaded.newest_sample().time &&
                parsed.newest_sample().in == loaded.newest_sample().in &&
                parsed.newest_sample().out == loaded.newest_sample().out,
            "the file and its text load differently");
    for (std::size_t i = 0; i < notices.size(); ++i) {
        require(parse_notices[i].kind == notices[i].kind && parse_notices[i].value == notices[i].value,
                "the file and its text say different things");
    }
    for (int i = 0; i < loaded.valid_rows(); ++i) {
        const log::Row& a = loaded.row(static_cast<size_t>(i));
        const log::Row& b = parsed.row(static_cast<size_t>(i));
        require(a.time == b.time && a.in == b.in && a.out == b.out && a.in_peak == b.in_peak &&
                    a.out_peak == b.out_peak,
                "a row differs between the file and its text");
    }
    check_health(result, loaded);
    if (result != log::FileLoad::kLoaded) {
        require(!notices.empty(), "a file that did not load says nothing");
        return;
    }
    const auto valid = static_cast<size_t>(loaded.valid_rows());
    require(loaded.row(valid).time == 0 && loaded.row(valid + 1).time == 0,
            "the rows after the loaded ones are not zero");
    check_rewrite(loaded.newest_sample().time);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = korvel::fuzz::scratch_dir();
    return 0;
}

// The loader and the update name their files relative to the working
// directory, as the tool does after its chdir; the fuzzer's own paths are
// relative to where it started, so each input goes there and back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    require(home >= 0 && ::chdir(g_scratch.c_str()) == 0, "cannot enter the scratch directory");
    check_input(data, size);
    require(::fchdir(home) == 0 && ::close(home) == 0, "cannot return to the starting directory");
    return 0;
}
