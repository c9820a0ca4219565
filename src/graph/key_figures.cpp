// The span is the columns' intervals together, so the figures are of what
// the graph shows; the percentile and the totals take each second from the
// finest row the log keeps for it, as the daily export does.
#include "graph/key_figures.h"

#include "base/quantity_text.h"
#include "log/span_percentile.h"
#include "log/span_totals.h"
#include "log/time_span.h"
#include "time_stamp.h"

namespace korvel::graph {

namespace {

// The key's entry when no data row covers a second of the span.
constexpr const char* kNoPercentile = "95th: no data";

// A fresh history's line 1 holds no real sample.
std::optional<int64_t> newest_sample_time(const log::Log& log) {
    const log::RawSample& sample = log.newest_sample();
    if (!sample.in.empty() && sample.in[0] == 'x') return std::nullopt;
    return sample.time;
}

}  // namespace

KeyFigures key_figures(const GraphRequest& r, const log::Log& log, const GraphStyle& style,
                       int64_t newest_column_end, int64_t sample_time) {
    KeyFigures k;
    const log::TimeSpan span =
        log::graph_span(newest_column_end, r.columns, r.seconds_per_column);
    const base::UnitPrefixes prefixes{style.prefix_factor, style.prefixes};
    const bool bits = r.bits != 0;
    if (style.percentile) {
        k.percentile = log::span_percentile_95(log, span, *style.percentile);
        k.percentile_text =
            k.percentile ? base::percentile_key_text(*k.percentile, bits, prefixes) : kNoPercentile;
    }
    if (style.totals) {
        const log::TrafficTotals totals = log::span_totals(log, span);
        k.totals_text = base::totals_key_text(totals.in_bytes, totals.out_bytes, bits, prefixes);
    }
    if (style.stamp) k.stamp_text = time_stamp_text(sample_time, newest_sample_time(log), r.zone);
    return k;
}

}  // namespace korvel::graph
