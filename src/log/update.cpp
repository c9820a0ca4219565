// The sample is checked before anything is touched (time, then counter
// words); memory is changed only after the new log is written, and then to
// exactly what was written, which is what the next run would load.
#include "log/update.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "korvel/fatal.h"
#include "log/consolidate.h"
#include "log/diff.h"
#include "log/log_writer.h"
#include "log/rate.h"

namespace korvel {

namespace {

// Rows the averaging reads beyond the last valid one.
constexpr int kLookAhead = 2;

bool time_warp(const Target& target, int64_t now, int64_t then) {
    if (now >= then) return false;
    std::fprintf(stderr,
                 "Korvel ERROR: %s found that %s's log file time of %lld was greater than now "
                 "(%lld)\nERROR: Let's not do the time warp, again. Logfile unchanged.\n",
                 target.program.c_str(), target.router.c_str(), static_cast<long long>(then),
                 static_cast<long long>(now));
    return true;
}

// Names the first of in, out that is not a counter word.
bool bad_counter(const Target& target, const std::string& in, const std::string& out) {
    const std::string* bad = !is_counter_text(in) ? &in : !is_counter_text(out) ? &out : nullptr;
    if (bad == nullptr) return false;
    std::fprintf(stderr,
                 "Korvel ERROR: %s found that the counter \"%s\" for %s is not a decimal "
                 "integer\nERROR: Logfile unchanged.\n",
                 target.program.c_str(), bad->c_str(), target.router.c_str());
    return true;
}

// The history storage never holds fewer than kMhStep + 1 rows, and the
// loader leaves two zero rows after the loaded ones: room for the new rows
// and their look-ahead without growing.
static_assert(kMaxNewRows + kLookAhead <= kMhStep + 1);

// The new rows and the text of the new log: the only allocations that grow
// with the history, so running out of memory is reported here.
void build_log(const Log& log, const HISTORY& newest, const Sample& s,
               std::vector<HISTORY>& rows, std::string& text) {
    try {
        rows = consolidate(log, newest);
        text = format_log(s.time, s.in, s.out, rows);
    } catch (const std::bad_alloc&) {
        std::fputs("Korvel ERROR: Out of memory in update\n", stderr);
        fail(1);
    }
}

// The rows just written become the loaded history; the two after them are
// zero so the oldest new row reaches back to time 0, as after a load.
void refresh_history(Log& log, const std::vector<HISTORY>& rows) {
    std::copy(rows.begin(), rows.end(), log.history.begin());
    std::fill_n(log.history.begin() + static_cast<std::ptrdiff_t>(rows.size()), kLookAhead,
                HISTORY{});
    log.histvalid = static_cast<int>(rows.size());
}

}  // namespace

UpdateResult update(Log& log, const Target& target, int64_t NOW, int options,
                    const std::string& in, const std::string& out, int64_t abs_max,
                    int absupdate) {
    const int64_t now = NOW;
    // Row 0 can be newer than line 1 when a log without rows got fresh rows
    // at load time; a sample before it would write rows out of order.
    if (time_warp(target, now, std::max(log.last.time, log.history[0].time))) {
        return UpdateResult::kRefused;
    }
    if (bad_counter(target, in, out)) return UpdateResult::kRefused;

    const Sample sample{now, in, out, abs_max, absupdate};
    const Rates rates = compute_rates(sample, log.last, log.history[0], options);
    HISTORY newest;
    newest.time = now;
    newest.in = rates.in;
    newest.out = rates.out;
    newest.inmax = rates.in;
    newest.outmax = rates.out;

    std::vector<HISTORY> rows;
    std::string text;
    build_log(log, newest, sample, rows, text);
    replace_log(target, text);

    log.last.time = now;
    const bool amounts = absupdate == kKindAmount || absupdate == kKindGauge;
    log.last.in = amounts ? "0" : in;
    log.last.out = amounts ? "0" : out;
    refresh_history(log, rows);
    return UpdateResult::kWritten;
}

}  // namespace korvel
