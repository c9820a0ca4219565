// The walk an update takes, against the full walk: a log in an update's
// layout whose times and rows come from the input, now and then cut or
// edited, then a few updates whose gaps, counters and kinds come from it
// too, some after test data. Every update must give the full walk's rows,
// diagnostics and text byte for byte, whichever walk it takes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/saturate.h"
#include "consolidation_walks.h"
#include "fuzz_support.h"
#include "log/history.h"
#include "log/load.h"
#include "log/update.h"

namespace {

using korvel::fuzz::require;
namespace log = korvel::log;
namespace base = korvel::base;

constexpr int64_t kDay = 86400;
constexpr int kMostUpdates = 4;

// Seconds to the next sample: any up to forty days, or onto a tier's
// boundary, a second either side of it.
int64_t next_gap(FuzzedDataProvider& in, int64_t now) {
    if (!in.ConsumeBool()) return in.ConsumeIntegralInRange<int64_t>(0, 40 * kDay);
    const int64_t steps[] = {300, 1800, 7200, kDay};
    const int64_t step = steps[in.ConsumeIntegralInRange<int>(0, 3)];
    const int64_t to_boundary = step - (now - base::floor_to(now, step));
    return std::max<int64_t>(0, to_boundary + in.ConsumeIntegralInRange<int64_t>(-1, 1));
}

// A row's line taken out, or its time moved by a second.
void edit(FuzzedDataProvider& in, std::string& text) {
    std::size_t line = text.find('\n');
    for (int n = in.ConsumeIntegralInRange<int>(1, 2540); n > 0; --n) {
        const std::size_t next = text.find('\n', line + 1);
        if (next == std::string::npos || next + 1 == text.size()) break;
        line = next;
    }
    const std::size_t end = text.find('\n', line + 1);
    if (end == std::string::npos) return;
    if (in.ConsumeBool()) {
        text.erase(line + 1, end - line);
        return;
    }
    const std::size_t blank = text.find(' ', line + 1);
    const int64_t time = std::stoll(text.substr(line + 1, blank - line - 1));
    text.replace(line + 1, blank - line - 1, std::to_string(base::add_sat(time, 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int64_t previous = in.ConsumeIntegral<int64_t>();
    int64_t now = base::add_sat(previous, next_gap(in, previous));
    // A few numbers the rows are made of, each row picking one per field.
    std::vector<int64_t> palette{0};
    for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) {
        palette.push_back(in.ConsumeIntegral<int64_t>());
    }
    const std::vector<uint8_t> picks = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<int>(0, 512));
    const auto number = [&](std::size_t i, std::size_t field) {
        const std::size_t at = (i * 4 + field) % (picks.empty() ? 1 : picks.size());
        return palette[(picks.empty() ? 0 : picks[at]) % palette.size()];
    };
    std::string text = korvel::testing::layout_log_text(
        now, previous, "1000", "2000", [&](std::size_t i) {
            return log::Row{0, number(i, 0), number(i, 1), number(i, 2), number(i, 3)};
        });
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) edit(in, text);

    log::Log memory;
    std::vector<log::LoadNotice> notices;
    if (log::parse_log(text, "fuzz.log", memory, notices) != log::FileLoad::kLoaded) return 0;
    for (int update = 0; update < kMostUpdates && in.remaining_bytes() > 0; ++update) {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {  // test data first
            for (int i = 0; i < memory.valid_rows(); i += in.ConsumeIntegralInRange<int>(1, 64)) {
                memory.set_rates(static_cast<std::size_t>(i), in.ConsumeIntegral<int64_t>(),
                                 in.ConsumeIntegral<int64_t>());
            }
        }
        now = base::add_sat(now, next_gap(in, now));
        log::NewSample sample;
        sample.time = now;
        sample.in = std::to_string(in.ConsumeIntegral<uint64_t>());
        sample.out = std::to_string(in.ConsumeIntegral<uint64_t>());
        sample.ceiling = in.ConsumeIntegral<int64_t>();
        sample.kind = static_cast<log::CounterKind>(in.ConsumeIntegralInRange<int>(0, 4));
        sample.zero_on_reject = in.ConsumeBool();
        log::UpdatePlan plan;
        require(korvel::testing::update_differs_from_full_walk(memory, sample, plan).empty(),
                "an update differs from the full walk");
        if (plan.outcome.status != log::UpdateOutcome::kWritten) return 0;
        if (in.ConsumeBool()) {
            log::apply_update(memory, plan, sample);
        } else {
            memory = log::Log();
            require(log::parse_log(plan.text.view(), "fuzz.log", memory, notices) ==
                        log::FileLoad::kLoaded,
                    "a written log does not load");
        }
    }
    return 0;
}
