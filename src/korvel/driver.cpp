// Start-up runs in a fixed order (words, directory, lock, colours, storage,
// time, log), then each command word is dispatched by its first character
// and consumes a fixed number of words, the legend excepted.
#include "korvel/driver.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "graph/image.h"
#include "korvel/fatal.h"
#include "korvel/help.h"
#include "korvel/legend.h"
#include "korvel/lock.h"
#include "korvel/numbers.h"
#include "korvel/test_data.h"
#include "log/readfile.h"
#include "log/update.h"

namespace korvel {

namespace {

// Words a command consumes, itself included; 0 for a word naming no command.
// The legend command's count depends on its words and is found separately.
std::size_t words_needed(char c) {
    switch (c) {
        case '-': return 1;
        case 'u': case 'a': case 'g': case 'h': case 'm': case 'r': return 4;
        case 'i': case 'p': return 13;
        case 't': case 'k': case 'K': case 'W': return 2;
        case 'c': return 5;
        case 'C': return 6;
        default: return 0;
    }
}

int kind_of(char c) {
    switch (c) {
        case 'a': return kKindAmount;
        case 'g': return kKindGauge;
        case 'h': return kKindPerHour;
        case 'm': return kKindPerMinute;
        default: return kKindCounter;  // u and r
    }
}

void run_update(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const std::string& cmd = words[argi];
    if (cmd[0] == 'r') {
        const int32_t in_bound = read_int(words[argi + 1]);
        const int32_t out_bound = read_int(words[argi + 2]);
        if (in_bound == 0 || out_bound == 0) {
            std::fputs("Korvel ERROR: Test data needs a bound other than 0, sorry!\n", stderr);
            fail(1);
        }
        fill_test_data(r.log, in_bound, out_bound);
    }
    if (cmd.size() > 1 && cmd[1] == 'p') {
        r.settings.options = static_cast<int16_t>(r.settings.options | kOptPercent);
    }
    const UpdateResult done = update(r.log, r.target, r.NOW, r.settings.options,
                                     words[argi + 1], words[argi + 2],
                                     read_long(words[argi + 3]), kind_of(cmd[0]));
    if (done == UpdateResult::kRefused) r.refused_updates = true;
}

void run_image(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    ImageArgs a;
    a.file = words[argi + 1];
    a.maxvi = read_long(words[argi + 2]);
    a.maxvo = read_long(words[argi + 3]);
    a.maxx = read_int(words[argi + 4]);
    a.maxy = read_int(words[argi + 5]);
    a.xscale = read_real(words[argi + 6]);
    a.yscale = read_real(words[argi + 7]);
    a.growright = read_int(words[argi + 8]);
    a.step = read_int(words[argi + 9]);
    a.bits = read_int(words[argi + 10]);
    a.ytics = read_int(words[argi + 11]);
    a.yticsf = read_real(words[argi + 12]);
    a.peak = words[argi][0] == 'p' ? 1 : 0;
    image(a, r.log, r.settings, r.target, r.NOW);
    // The caller reads these lines; losing them must not end in status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror(r.target.program.c_str());
        std::fputs("Korvel ERROR: Can't write the summary lines\n", stderr);
        fail(1);
    }
}

}  // namespace

std::size_t run_command(Run& r, const std::vector<std::string>& words, std::size_t argi) {
    const std::string& cmd = words[argi];
    const char c = cmd.empty() ? '\0' : cmd[0];

    if (c == 'l') {
        std::string text;
        const std::size_t read = read_legend(words, argi + 1, text);
        r.settings.longup = text;
        r.settings.shortup = text;
        return 1 + read;
    }

    const std::size_t used = words_needed(c);
    if (used == 0) {
        std::fprintf(stderr, "Korvel ERROR: Can't cope with %s, sorry!\n", cmd.c_str());
        fail(1);
    }
    if (argi + used > words.size()) {
        std::fprintf(stderr, "Korvel ERROR: Too few words after %s, sorry!\n", cmd.c_str());
        fail(1);
    }

    Settings& s = r.settings;
    switch (c) {
        case '-':
            if (cmd.size() < 2 || !apply_option(s, cmd[1])) {
                std::fprintf(stderr, "Korvel ERROR: Unknown option: %s, sorry!\n", cmd.c_str());
                fail(1);
            }
            break;
        case 'u': case 'a': case 'g': case 'h': case 'm': case 'r':
            run_update(r, words, argi);
            break;
        case 'i': case 'p':
            run_image(r, words, argi);
            break;
        case 't':
            r.NOW = read_long(words[argi + 1]);
            break;
        case 'k':
            s.kilo = read_int(words[argi + 1]);
            break;
        case 'K':
            s.kMG = words[argi + 1];
            s.kMGcopy.assign(words[argi + 1].size() + 1, '\0');
            break;
        case 'W':
            s.weekformat = words[argi + 1].empty() ? '\0' : words[argi + 1][0];
            break;
        case 'c':
        case 'C': {
            Colour* targets[] = {&s.col_in, &s.col_out, &s.col_inm, &s.col_outm, &s.col_outp};
            for (std::size_t k = 0; k + 1 < used; ++k) scan_colour(*targets[k], words[argi + 1 + k]);
            break;
        }
    }
    return used;
}

int run(const std::vector<std::string>& words) {
    const std::string program = words.empty() ? std::string("korvel") : words[0];
    if (words.size() > 1 && (words[1] == "--help" || words[1] == "--version")) {
        const std::string text = words[1] == "--help" ? help_text(program) : version_text();
        std::fputs(text.c_str(), stdout);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kStatusDone;
        std::perror(program.c_str());
        return kStatusFailed;
    }
    if (words.size() < 3) {
        std::fputs(usage_text(program).c_str(), stderr);
        return kStatusFailed;
    }

    const std::string& routerpath = words[1];
    if (::chdir(routerpath.c_str()) != 0) {
        std::fprintf(stderr, "Korvel ERROR: Chdir to %s failed ...\n", routerpath.c_str());
        return 1;
    }
    const std::string lock_file = words[2] + ".lock";
    const LockOutcome lock =
        lock_target(lock_file, lock_timeout(std::getenv("KORVEL_LOCK_TIMEOUT")));
    if (lock.status == LockOutcome::kCannotOpen) {
        std::fprintf(stderr, "Korvel ERROR: %s can't lock %s: %s\n", program.c_str(),
                     lock_file.c_str(), std::strerror(lock.error));
        return 1;
    }
    if (lock.status == LockOutcome::kTimedOut) {
        std::fprintf(stderr, "Korvel ERROR: %s gave up waiting for %s\n", program.c_str(),
                     lock_file.c_str());
        return 1;
    }

    Run* rp = nullptr;
    try {
        rp = new Run;
    } catch (const std::bad_alloc&) {
        std::fputs("Korvel ERROR: Out of memory in main\n", stderr);
        return 1;
    }
    std::unique_ptr<Run> owner(rp);
    Run& r = *rp;
    r.target.program = program;
    r.routerpath = routerpath;
    install_default_colours(r.settings);
    r.target.router = words[2];

    std::size_t initarg = 3;
    if (words.size() > 3 && read_long(words[3]) > kSampleTimeThreshold) {
        r.NOW = read_long(words[3]);
        initarg = 4;
    } else {
        r.NOW = static_cast<int64_t>(std::time(nullptr));
    }

    readfile(r.log, r.target, r.NOW);

    for (std::size_t argi = initarg; argi < words.size();) argi += run_command(r, words, argi);
    return r.refused_updates ? kStatusRefused : kStatusDone;
}

}  // namespace korvel
