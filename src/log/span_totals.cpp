// One walk from the newest row back to the span's start.
#include "log/span_totals.h"

#include "byte_sum.h"
#include "data_seconds.h"

namespace korvel::log {

TrafficTotals span_totals(const Log& log, TimeSpan span) {
    ByteSum in, out;
    int64_t seconds = 0;
    visit_data_seconds(log, span, [&](const Row& row, int64_t start, int64_t end) {
        const int64_t s = base::sub_sat(end, start);
        in.add(row.in, s);
        out.add(row.out, s);
        seconds = base::add_sat(seconds, s);
    });
    return {in.total(), out.total(), seconds};
}

}  // namespace korvel::log
