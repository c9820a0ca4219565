// The billing store's text against its parser and writer: whatever parses
// is written as text that parses back to the same store and is written the
// same again; five-minute rows drawn from the rest of the input, counted
// into it, give a store whose text parses back equal too; the reports of
// both never fail. A parse that fails names a line of the text. Any
// difference aborts.
//
// The input: the store's text, then after a NUL byte the rows, two bytes
// each (oldest first): how far the row ends after the one before (one step,
// or two, which ends the first tier there), and its rates.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "log/billing_count.h"
#include "log/billing_report.h"
#include "log/billing_store.h"
#include "log/billing_text.h"
#include "log/history.h"

namespace {

using korvel::fuzz::require;
namespace log = korvel::log;

constexpr std::size_t kMostRows = 800;  // past the first tier's 599
constexpr int64_t kStep = log::kBillingStep;

// Written, read back, written again: the same store, the same text.
void check_round_trip(const log::BillStore& store) {
    const std::string written = log::bill_text(store);
    const log::BillParse again = log::parse_bill(written);
    require(again.damaged_line == 0, "a written store does not parse");
    require(again.store == store, "a written store reads back as another");
    require(log::bill_text(again.store) == written, "a store read back is written otherwise");
    (void)log::bill_csv(store);
    (void)log::bill_json(store, "t");
}

// Rows from `bytes`, newest first, ending near the store's newest counted
// interval; the newest off the grid when the first byte says so, as a
// sample between grid times leaves it.
std::vector<log::Row> rows_from(std::string_view bytes, int64_t counted_to) {
    std::vector<log::Row> rows;
    if (bytes.size() < 2) return rows;
    int64_t end = counted_to - kStep * static_cast<unsigned char>(bytes[0] % 8);
    for (std::size_t i = 0; i + 1 < bytes.size() && rows.size() < kMostRows; i += 2) {
        const auto step = static_cast<unsigned char>(bytes[i]);
        const auto rate = static_cast<unsigned char>(bytes[i + 1]);
        end += step % 16 == 0 ? 2 * kStep : kStep;
        // Now and then near the int64 limit, so sums and totals saturate.
        const int64_t in = rate == 255 ? INT64_MAX / 3 * 2 : int64_t{rate} * 1000;
        const int64_t out = rate == 254 ? INT64_MAX : int64_t{rate ^ 0x5a} * 700;
        rows.push_back(log::Row{end, in, out, in, out});
    }
    if (static_cast<unsigned char>(bytes[1]) % 2 == 1) rows.back().time += 1 + bytes[1] % 200;
    return {rows.rbegin(), rows.rend()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string_view text = input.substr(0, cut);
    const log::BillParse parsed = log::parse_bill(text);
    if (parsed.damaged_line != 0) {
        require(parsed.damaged_line >= 1, "a damaged line before the first");
        return 0;
    }
    check_round_trip(parsed.store);
    if (cut == std::string_view::npos) return 0;

    log::BillStore counted = parsed.store;
    const log::BillCount count =
        log::count_new_rows(counted, rows_from(input.substr(cut + 1), counted.counted_to));
    require(count.counted >= 0 && count.missed >= 0, "a count below zero");
    require(counted.counted_to >= parsed.store.counted_to, "counting went back in time");
    check_round_trip(counted);
    return 0;
}
