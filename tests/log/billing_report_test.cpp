// The report byte for byte from a known store: closed months as stored, the
// current month as if it closed now, empty figures for a month that counted
// nothing, and the target and zone escaped in JSON.
#include "log/billing_report.h"

#include <gtest/gtest.h>

#include <string>

#include "log/billing_text.h"

namespace korvel::log {
namespace {

// August closed, September missed whole, October counting: 4 of its first 5
// intervals counted.
BillStore known_store(const std::string& zone) {
    const BillParse p = parse_bill(
        "korvel-bill 1\n"
        "zone " + zone + "\n"
        "start 1723500000\n"
        "counted 1727735100\n"
        "closed 2024-08 4000 4016 16 900 300 900 1150 1000 400 1080000000 360000000\n"
        "closed 2024-09 0 8640 8640 - - - - - - 0 0\n"
        "month 2024-10 1727733600 1730415600 4 1 42000 6600\n"
        "in 50 40 40 10\n"
        "out 7 6 5 4\n"
        "max 50 40 40 10\n"
        "sum 57 46 45 14\n");
    EXPECT_EQ(p.damaged_line, 0);
    return p.store;
}

TEST(BillingReport, Csv) {
    // October: 4 counted, so the rank is 4, the largest of each series;
    // expected runs from the month's start to the newest counted, 5.
    EXPECT_EQ(bill_csv(known_store("Europe/Berlin")),
              "month,intervals,expected,missed,in_p95,out_p95,max_p95,sum_p95,in_max,out_max,in_total,out_total\n"
              "2024-08,4000,4016,16,900,300,900,1150,1000,400,1080000000,360000000\n"
              "2024-09,0,8640,8640,,,,,,,0,0\n"
              "2024-10,4,5,1,50,7,50,57,50,7,42000,6600\n");
}

TEST(BillingReport, Json) {
    EXPECT_EQ(bill_json(known_store("Europe/Berlin"), "edge\"1\n"),
              "{\"target\": \"edge\\\"1\\n\", \"zone\": \"Europe/Berlin\", \"months\": [\n"
              "{\"month\": \"2024-08\", \"intervals\": 4000, \"expected\": 4016, \"missed\": 16, "
              "\"in_p95\": 900, \"out_p95\": 300, \"max_p95\": 900, \"sum_p95\": 1150, "
              "\"in_max\": 1000, \"out_max\": 400, \"in_total\": 1080000000, \"out_total\": 360000000},\n"
              "{\"month\": \"2024-09\", \"intervals\": 0, \"expected\": 8640, \"missed\": 8640, "
              "\"in_p95\": null, \"out_p95\": null, \"max_p95\": null, \"sum_p95\": null, "
              "\"in_max\": null, \"out_max\": null, \"in_total\": 0, \"out_total\": 0},\n"
              "{\"month\": \"2024-10\", \"intervals\": 4, \"expected\": 5, \"missed\": 1, "
              "\"in_p95\": 50, \"out_p95\": 7, \"max_p95\": 50, \"sum_p95\": 57, "
              "\"in_max\": 50, \"out_max\": 7, \"in_total\": 42000, \"out_total\": 6600}\n"
              "]}\n");
    // A zone is any bytes but a line feed: a TZ rule's '<' and a byte that is
    // no UTF-8 still give JSON.
    const std::string json = bill_json(known_store("<+03>-3\xff"), "t");
    const std::string head = "{\"target\": \"t\", \"zone\": \"<+03>-3\\\\xff\", ";
    EXPECT_EQ(json.substr(0, head.size()), head);
}

}  // namespace
}  // namespace korvel::log
