// Both formats walk the same rows, the closed months as stored and the
// current month's figures as if it closed now, with the column names in
// one table.
#include "log/billing_report.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "billing_calendar.h"
#include "base/json_text.h"
#include "number_text.h"

namespace korvel::log {

namespace {

// The columns after `month`, in order.
struct Column {
    std::string_view name;
    // A plain function pointer, so a lambda in the table can capture nothing and must return
    // exactly this optional type. An empty result means the month has no such figure.
    std::optional<int64_t> (*value)(const MonthFigures&);
};

// The order here is the column order of both formats. The names go into the JSON unescaped, so
// they must hold no quote, backslash or control character. Counts and totals spell out the return
// type because their fields are plain integers, and a lambda returning int64_t would not convert
// to the pointer.
constexpr Column kColumns[] = {
    {"intervals", [](const MonthFigures& f) -> std::optional<int64_t> { return f.intervals; }},
    {"expected", [](const MonthFigures& f) -> std::optional<int64_t> { return f.expected; }},
    {"missed", [](const MonthFigures& f) -> std::optional<int64_t> { return f.missed; }},
    {"in_p95", [](const MonthFigures& f) { return f.in_p95; }},
    {"out_p95", [](const MonthFigures& f) { return f.out_p95; }},
    {"max_p95", [](const MonthFigures& f) { return f.larger_p95; }},
    {"sum_p95", [](const MonthFigures& f) { return f.sum_p95; }},
    {"in_max", [](const MonthFigures& f) { return f.in_max; }},
    {"out_max", [](const MonthFigures& f) { return f.out_max; }},
    {"in_total", [](const MonthFigures& f) -> std::optional<int64_t> { return f.in_total; }},
    {"out_total", [](const MonthFigures& f) -> std::optional<int64_t> { return f.out_total; }},
};

// Works on a copy, so the store keeps its closed months as they are. The current month goes last,
// which makes the list ascending for any store parse_bill accepts, and never empty.
std::vector<MonthFigures> report_months(const BillStore& store) {
    std::vector<MonthFigures> months = store.closed;
    months.push_back(current_figures(store));
    return months;
}

}  // namespace

std::string bill_csv(const BillStore& store) {
    std::string text("month");
    for (const Column& c : kColumns) text.append(",").append(c.name);
    text.push_back('\n');
    for (const MonthFigures& f : report_months(store)) {
        text.append(month_label(f.month));
        for (const Column& c : kColumns) {
            text.push_back(',');
            // The comma is already written, so a missing figure leaves an empty cell and later
            // columns keep their place. A month with no interval counted has six such cells in a
            // row, in_p95 to out_max.
            if (const std::optional<int64_t> v = c.value(f)) append_int(text, *v);
        }
        text.push_back('\n');
    }
    return text;
}

std::string bill_json(const BillStore& store, std::string_view target) {
    std::string text("{\"target\": ");
    base::append_json_string(text, target);
    text.append(", \"zone\": ");
    base::append_json_string(text, store.zone);
    text.append(", \"months\": [");
    bool first = true;
    for (const MonthFigures& f : report_months(store)) {
        // The separator goes before each object, so none trails the last one, which JSON forbids.
        text.append(first ? "\n" : ",\n");
        first = false;
        text.append("{\"month\": \"").append(month_label(f.month)).push_back('"');
        for (const Column& c : kColumns) {
            text.append(", \"").append(c.name).append("\": ");
            if (const std::optional<int64_t> v = c.value(f)) {
                append_int(text, *v);
            } else {
                // The key stays with a null value, so every month's object has the same keys.
                text.append("null");
            }
        }
        text.push_back('}');
    }
    text.append("\n]}\n");
    return text;
}

}  // namespace korvel::log
