// The days are reckoned once for the whole history, then one walk over the
// data rows, newest first, hands each day its seconds: a cursor into the
// days that only moves to older ones, so a row over several midnights is
// split where they fall.
#include "log/daily_totals.h"

#include <utility>

#include "base/json_text.h"
#include "byte_sum.h"
#include "data_seconds.h"
#include "day_calendar.h"
#include "number_text.h"

namespace korvel::log {

namespace {

constexpr std::string_view kDailyHeader = "day,in_bytes,out_bytes,seconds_covered,sampled\n";
constexpr int64_t kSecondsPerDay = 86400;

// What the walk adds up for one day.
struct DaySums {
    ByteSum in, out;
    int64_t seconds = 0;
};

}  // namespace

DailyTotals daily_totals(const Log& log, const std::string& zone) {
    DailyTotals out;
    const int valid = log.valid_rows();
    if (valid < 2) return out;  // no row has an interval
    const TimeSpan history{log.row(static_cast<std::size_t>(valid) - 1).time, log.row(0).time};
    // Two days more than the most days, for the hours summer time and the
    // zone's offset move them by; the oldest beyond the most are dropped.
    const int64_t reach = (kMostDailyDays + 2) * kSecondsPerDay;
    const int64_t from = std::max(history.start, base::sub_sat(history.end, reach));
    std::vector<DaySpan> days = days_between(from, history.end, zone);
    if (days.empty()) return out;
    if (days.size() > static_cast<std::size_t>(kMostDailyDays)) {
        days.erase(days.begin(), days.end() - kMostDailyDays);
    }
    out.days_left_out = days.front().date - date_at(history.start, zone);

    std::vector<DaySums> sums(days.size());
    std::size_t day = days.size() - 1;
    visit_data_seconds(log, history, [&](const Row& row, int64_t start, int64_t end) {
        // Seconds outside the days listed are not counted.
        start = std::max(start, days.front().start);
        end = std::min(end, days.back().end);
        while (end > start) {
            while (day > 0 && days[day].start >= end) --day;
            const int64_t piece_start = std::max(start, days[day].start);
            const int64_t seconds = end - piece_start;
            sums[day].in.add(row.in, seconds);
            sums[day].out.add(row.out, seconds);
            sums[day].seconds += seconds;
            end = piece_start;
        }
    });

    out.days.reserve(days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        out.days.push_back(DayTotal{days[i].date, days[i].start, days[i].end, sums[i].in.total(),
                                    sums[i].out.total(), sums[i].seconds});
    }
    return out;
}

std::string daily_csv(const std::vector<DayTotal>& days) {
    std::string text(kDailyHeader);
    for (const DayTotal& d : days) {
        text.append(date_label(d.date));
        for (const int64_t v : {d.in_bytes, d.out_bytes, d.seconds_covered}) {
            text.push_back(',');
            append_int(text, v);
        }
        text.append(d.sampled() ? ",1\n" : ",0\n");
    }
    return text;
}

std::string daily_json(const std::vector<DayTotal>& days, std::string_view target,
                       std::string_view zone) {
    std::string text("{\"target\": ");
    base::append_json_string(text, target);
    text.append(", \"zone\": ");
    base::append_json_string(text, zone);
    text.append(", \"days\": [");
    for (std::size_t i = 0; i < days.size(); ++i) {
        const DayTotal& d = days[i];
        text.append(i == 0 ? "\n" : ",\n");
        text.append("{\"day\": \"").append(date_label(d.date)).push_back('"');
        for (const auto& [name, v] : {std::pair<std::string_view, int64_t>{"in_bytes", d.in_bytes},
                                      {"out_bytes", d.out_bytes},
                                      {"seconds_covered", d.seconds_covered}}) {
            text.append(", \"").append(name).append("\": ");
            append_int(text, v);
        }
        text.append(d.sampled() ? ", \"sampled\": true}" : ", \"sampled\": false}");
    }
    text.append("\n]}\n");
    return text;
}

}  // namespace korvel::log
