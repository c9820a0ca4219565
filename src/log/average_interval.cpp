// Row i of the history covers the seconds after t(i+1) up to t(i). A target
// interval either matches one row exactly (copied unchanged, so steady-state
// consolidation carries old rows over as they were) or is the overlap-weighted
// mean of the rows under it.
#include "log/average_interval.h"

#include <algorithm>
#include <cstdio>

#include "log/saturate.h"

namespace korvel {

void average_interval(const Log& log, Walk& w, int64_t S) {
    const std::vector<HISTORY>& h = log.history;
    const int histvalid = log.histvalid;
    auto t = [&h](int i) { return h[static_cast<size_t>(i)].time; };

    w.nextnow = sub_sat(w.now, S);
    w.exact = false;
    w.avc = 0;
    w.inmax = 0;
    w.outmax = 0;
    w.inr = 0;
    w.outr = 0;

    if (t(w.n) == w.now && w.n < histvalid && t(w.n + 1) == w.nextnow) {
        const HISTORY& row = h[static_cast<size_t>(w.n)];
        w.inr = static_cast<double>(row.in);
        w.outr = static_cast<double>(row.out);
        w.inmax = row.inmax;
        w.outmax = row.outmax;
        w.exact = true;
        ++w.n;
        return;
    }

    if (w.now > t(w.n)) {
        std::fputs("ERROR: Korvel is trying to read ahead of the available data\n", stderr);
        return;
    }

    while (w.now <= t(w.n + 1) && w.n < histvalid) ++w.n;

    for (;;) {
        const HISTORY& row = h[static_cast<size_t>(w.n)];
        const int64_t interval = sub_sat(std::min(w.now, t(w.n)), std::max(w.nextnow, t(w.n + 1)));
        w.inr += static_cast<double>(row.in) * static_cast<double>(interval);
        w.outr += static_cast<double>(row.out) * static_cast<double>(interval);
        w.avc = add_sat(w.avc, interval);
        w.inmax = std::max(w.inmax, row.inmax);
        w.outmax = std::max(w.outmax, row.outmax);

        if (!(w.nextnow <= t(w.n + 1))) break;  // the row reaches into the next interval
        // Past histvalid lie only zero rows: staying on the first of them
        // yields the same and keeps reads within histvalid + 1.
        if (w.n >= histvalid) break;
        ++w.n;
        if (!(w.n < histvalid)) break;
        if (!(w.nextnow < t(w.n))) break;
    }

    if (w.avc != S) {
        std::fprintf(stderr, "ERROR: StepTime does not match Avc %8llu. Please Report this.\n",
                     static_cast<unsigned long long>(w.avc));
    }
    if (w.avc == 0) {
        // Nothing covered the interval: no traffic rather than 0/0.
        w.inr = 0;
        w.outr = 0;
        return;
    }
    w.inr /= static_cast<double>(w.avc);
    w.outr /= static_cast<double>(w.avc);
}

}  // namespace korvel
