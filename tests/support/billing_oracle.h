// The billing rule by brute force, for the tests that check the store: it
// keeps every value the rule counts and answers by sorting. Each first-tier
// row of a log (after row 0, and after the previous sample's row where that
// is off the grid: 599 rows) whose time is a multiple of 300 and newer than
// the newest counted goes to the month that localtime, in the store's zone,
// gives its start (the row's time less 300), unless it is from before the
// history began.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

// TZ set to `zone` while it lives, the previous value after.
class ZoneForTest {
public:
    explicit ZoneForTest(const std::string& zone) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        had_ = std::getenv("TZ") != nullptr;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~ZoneForTest() {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

// A log row as the oracle needs it.
struct OracleRow {
    int64_t time = 0;
    int64_t in = 0;
    int64_t out = 0;
    int64_t in_peak = 0;
    int64_t out_peak = 0;
};

constexpr char kBillingHeader[] =
    "month,intervals,expected,missed,in_p95,out_p95,max_p95,sum_p95,in_max,out_max,in_total,"
    "out_total\n";

struct BillingOracle {
    static constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
    struct Month {
        int64_t seen = 0;  // grid intervals from the store's start to the newest counted
        std::vector<int64_t> in, out, larger, sum;  // ascending
        int64_t in_total = 0, out_total = 0;
    };
    std::string zone;
    int64_t first = 0;       // the store's first interval's start
    int64_t counted_to = 0;  // the newest counted row's time
    std::map<int64_t, Month> months;

    // Year * 12 + month - 1 at t, in the zone in effect.
    static int64_t local_month(int64_t t) {
        const time_t tt = static_cast<time_t>(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        return (tm.tm_year + 1900) * 12 + tm.tm_mon;
    }
    static void insert(std::vector<int64_t>& sorted, int64_t v) {
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v);
    }
    // The feeds' values are never negative: a sum can only pass the top.
    static int64_t saturating_add(int64_t a, int64_t b) {
        int64_t r = 0;
        return __builtin_add_overflow(a, b, &r) ? kInt64Max : r;
    }
    static int64_t times_step(int64_t rate) {
        int64_t r = 0;
        return __builtin_mul_overflow(rate, int64_t{300}, &r) ? kInt64Max : r;
    }

    // A log's rows, all of them, newest first, seen after an update. The
    // oldest rows whose four values are 0 are from before the history began:
    // seen, not counted.
    void see(const std::vector<OracleRow>& log) {
        if (log.size() < 2) return;
        std::size_t data = log.size();
        const auto nothing = [](const OracleRow& r) {
            return r.in == 0 && r.out == 0 && r.in_peak == 0 && r.out_peak == 0;
        };
        while (data > 0 && nothing(log[data - 1])) --data;
        const std::size_t off_grid = log[1].time % 300 != 0 ? 1 : 0;
        std::vector<OracleRow> rows;
        int64_t newest = 0;
        for (std::size_t i = 1; i < std::min(log.size(), 600 + off_grid); ++i) {
            if (log[i].time % 300 != 0 || log[i].time <= counted_to) continue;
            newest = std::max(newest, log[i].time);
            if (i < data) rows.push_back(log[i]);
        }
        if (newest == 0) return;
        const ZoneForTest tz(zone);
        for (int64_t s = counted_to; s < newest; s += 300) ++months[local_month(s)].seen;
        for (const OracleRow& r : rows) {
            Month& m = months[local_month(r.time - 300)];
            insert(m.in, r.in);
            insert(m.out, r.out);
            insert(m.larger, std::max(r.in, r.out));
            insert(m.sum, saturating_add(r.in, r.out));
            m.in_total = saturating_add(m.in_total, times_step(r.in));
            m.out_total = saturating_add(m.out_total, times_step(r.out));
        }
        counted_to = newest;
    }

    // The report: the month of the next interval and the 24 before it, from
    // the store's first month on.
    std::string csv() const {
        const ZoneForTest tz(zone);
        const int64_t current = local_month(counted_to);
        std::string text = kBillingHeader;
        for (int64_t k = std::max(local_month(first), current - 24); k <= current; ++k) {
            const auto found = months.find(k);
            const Month m = found == months.end() ? Month{} : found->second;
            const auto n = static_cast<int64_t>(m.in.size());
            char line[64];
            std::snprintf(line, sizeof line, "%04lld-%02lld", static_cast<long long>(k / 12),
                          static_cast<long long>(k % 12 + 1));
            text += line;
            for (const int64_t v : {n, m.seen, m.seen - n}) text += "," + std::to_string(v);
            // The nearest rank ceil(0.95 n) is n less floor(n / 20).
            for (const std::vector<int64_t>* s : {&m.in, &m.out, &m.larger, &m.sum}) {
                const auto rank = static_cast<std::size_t>(n - n / 20 - 1);
                text += n ? "," + std::to_string((*s)[rank]) : ",";
            }
            for (const std::vector<int64_t>* s : {&m.in, &m.out}) {
                text += n ? "," + std::to_string(s->back()) : ",";
            }
            text += "," + std::to_string(m.in_total) + "," + std::to_string(m.out_total) + "\n";
        }
        return text;
    }
};

// Field `column` (from 0) of the report line of `month` ("YYYY-MM").
inline std::string csv_field(const std::string& csv, const std::string& month, int column) {
    const std::size_t at = csv.find("\n" + month + ",");
    if (at == std::string::npos) return "no line";
    std::size_t from = at + 1;
    for (int k = 0; k < column; ++k) from = csv.find(',', from) + 1;
    return csv.substr(from, csv.find_first_of(",\n", from) - from);
}

}  // namespace korvel::testing
