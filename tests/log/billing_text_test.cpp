// The store's text: a known store written byte for byte and read back equal,
// and each kind of damage found on its own line.
#include "log/billing_text.h"

#include <gtest/gtest.h>

#include <string>

#include "billing_calendar.h"

namespace korvel::log {
namespace {

// Pins the text form of a billing store from both sides. Two stores built by hand are compared
// with their exact text through `bill_text`, then sent through `parse_bill` and compared field by
// field. Damaged texts are made by swapping or dropping one line of the Berlin text, or by
// building small variants, and `parse_bill` must give the number of the offending line, with 0 for
// a text it accepts. Months are plain numbers, year * 12 + month with January as 0, so October
// 2024 is 2024 * 12 + 9 and subtracting 1 gives September.
constexpr int64_t kOctober2024 = 2024 * 12 + 9;

// Started 2024-08-13 22:00 UTC in Berlin: August counted with 16 intervals
// missed, September missed whole (8640), October counted 4 of its first 5.
BillStore berlin_store() {
    BillStore s;
    s.zone = "Europe/Berlin";
    s.first = 1723500000;
    s.counted_to = 1727733600 + 5 * 300;
    // The fields stand in the order of the `closed` line. The totals agree with the first two
    // figures: 900 * 4000 intervals * 300 s = 1080000000, and 300 * 4000 * 300 = 360000000.
    s.closed.push_back(MonthFigures{kOctober2024 - 2, 4000, 4016, 16, 900, 300, 900, 1150, 1000, 400,
                                    1080000000, 360000000});
    // With nothing counted the six figures are empty, written as `-`, while the totals are plain
    // zeros. The reader holds the two together: a figure or a nonzero total here is damage.
    s.closed.push_back(MonthFigures{kOctober2024 - 1, 0, 8640, 8640, {}, {}, {}, {}, {}, {}, 0, 0});
    s.current.month = kOctober2024;
    s.current.start = 1727733600;
    s.current.end = 1730415600;
    // Counted and missed must fill the time from the month's start to `counted_to`: 4 + 1 = 5
    // intervals of 300 s.
    s.current.intervals = 4;
    s.current.missed = 1;
    // Totals are rates times 300 s: 140 * 300 = 42000 in, and 22 * 300 = 6600 out.
    s.current.in_total = (50 + 40 + 40 + 10) * 300;
    s.current.out_total = (7 + 6 + 5 + 4) * 300;
    // Each list holds one value per counted interval, largest first. Here `larger` and `sum` also
    // pair up by position, such as 50 and 7 giving 50 and 57.
    s.current.in = {50, 40, 40, 10};
    s.current.out = {7, 6, 5, 4};
    s.current.larger = {50, 40, 40, 10};
    s.current.sum = {57, 46, 45, 14};
    return s;
}

const std::string kBerlinText =
    "korvel-bill 1\n"
    "zone Europe/Berlin\n"
    "start 1723500000\n"
    "counted 1727735100\n"
    "closed 2024-08 4000 4016 16 900 300 900 1150 1000 400 1080000000 360000000\n"
    "closed 2024-09 0 8640 8640 - - - - - - 0 0\n"
    "month 2024-10 1727733600 1730415600 4 1 42000 6600\n"
    "in 50 40 40 10\n"
    "out 7 6 5 4\n"
    "max 50 40 40 10\n"
    "sum 57 46 45 14\n";

// A store just started: nothing counted, nothing closed; a TZ rule as zone.
BillStore new_store() {
    BillStore s;
    s.zone = "CET-1CEST,M3.5.0,M10.5.0/3";
    // Two hours after the month's start. Those 24 intervals are neither counted nor missed, since
    // they lie before the store's first time.
    s.first = 1727740800;
    s.counted_to = 1727740800;
    s.current.month = kOctober2024;
    s.current.start = 1727733600;
    s.current.end = 1730415600;
    return s;
}

TEST(BillingText, WrittenAndReadBack) {
    // Compared with literal text as well as read back, because a mistake shared by writer and
    // reader would survive the round trip.
    EXPECT_EQ(bill_text(berlin_store()), kBerlinText);
    EXPECT_EQ(bill_text(new_store()),
              "korvel-bill 1\n"
              "zone CET-1CEST,M3.5.0,M10.5.0/3\n"
              "start 1727740800\n"
              "counted 1727740800\n"
              "month 2024-10 1727733600 1730415600 0 0 0 0\n"
              "in\nout\nmax\nsum\n");
    for (const BillStore& s : {berlin_store(), new_store()}) {
        const BillParse p = parse_bill(bill_text(s));
        EXPECT_EQ(p.damaged_line, 0);
        EXPECT_EQ(p.store, s);
    }
}

// The known text with line `line` (from 1) replaced by `text`, or removed
// when `text` is null.
std::string with_line(int line, const char* text) {
    std::string out;
    std::size_t at = 0;
    for (int n = 1; at < kBerlinText.size(); ++n) {
        // Relies on the text ending in a line feed: without one, `find` gives npos, adding 1 wraps
        // to 0, and the loop would start over forever.
        const std::size_t end = kBerlinText.find('\n', at) + 1;
        if (n != line) {
            out += kBerlinText.substr(at, end - at);
        } else if (text) {
            out += std::string(text) + "\n";
        }
        at = end;
    }
    return out;
}

// 25 closed months before October 2024, each missed whole.
std::string with_closed_months(int count) {
    std::string text = "korvel-bill 1\nzone UTC\nstart 1661990400\ncounted 1727740800\n";
    for (int k = count; k > 0; --k) {
        text += "closed " + month_label(kOctober2024 - k) + " 0 8640 8640 - - - - - - 0 0\n";
    }
    return text + "month 2024-10 1727740800 1730419200 0 0 0 0\nin\nout\nmax\nsum\n";
}

TEST(BillingText, DamageFoundOnItsLine) {
    struct Case {
        const char* why;
        std::string text;
        int64_t line;
    };
    const std::string no_final_feed = kBerlinText.substr(0, kBerlinText.size() - 1);
    // The new store's month line, nothing counted, with totals `totals`.
    const auto new_month_with = [](const char* totals) {
        std::string text = bill_text(new_store());
        const std::string line = "1730415600 0 0 0 0\n";
        const std::string month = std::string("1730415600 0 0 ") + totals + "\n";
        return text.replace(text.find(line), line.size(), month);
    };
    // Each text should break one rule and keep the others, so that the line is reported for the
    // reason named. For example, -300 and 253399622400 are both multiples of 300, leaving only the
    // range to fail.
    const Case cases[] = {
        {"empty", "", 1},
        {"another version", with_line(1, "korvel-bill 2"), 1},
        {"no zone word", with_line(2, "Europe/Berlin"), 2},
        {"a zone that names a file elsewhere", with_line(2, "zone /tmp/zone"), 2},
        {"a zone file named after a colon", with_line(2, "zone :/home/zone"), 2},
        {"a zone that climbs out of the database", with_line(2, "zone Europe/../../../tmp/fifo"), 2},
        {"start off the grid", with_line(3, "start 1723500001"), 3},
        {"start before 1970", with_line(3, "start -300"), 3},
        {"start past 9999-11", with_line(3, "start 253399622400"), 3},
        {"start not a number", with_line(3, "start 17235e5"), 3},
        {"counted before start", with_line(4, "counted 1723499700"), 4},
        {"counted missing", with_line(4, nullptr), 4},
        {"closed: a field short", with_line(5, "closed 2024-08 4000 4016 16 900 300 900 1150 1000 400 1080000000"), 5},
        {"closed: bad month", with_line(5, "closed 2024-8 4000 4016 16 900 300 900 1150 1000 400 1 1"), 5},
        {"closed: more counted than expected", with_line(5, "closed 2024-08 4017 4016 0 900 300 900 1150 1000 400 1 1"), 5},
        {"closed: more missed than left", with_line(5, "closed 2024-08 4000 4016 17 900 300 900 1150 1000 400 1 1"), 5},
        {"closed: no figure although counted", with_line(5, "closed 2024-08 4000 4016 16 - 300 900 1150 1000 400 1 1"), 5},
        {"closed: a figure although none counted", with_line(6, "closed 2024-09 0 8640 8640 - - - 5 - - 0 0"), 6},
        {"closed: months out of order", with_line(6, "closed 2024-07 0 8640 8640 - - - - - - 0 0"), 6},
        {"closed: a total although none counted", with_line(6, "closed 2024-09 0 8640 8640 - - - - - - 0 300"), 6},
        {"closed: a negative total although none counted", with_line(6, "closed 2024-09 0 8640 8640 - - - - - - -300 0"), 6},
        {"closed: a negative total", with_line(5, "closed 2024-08 4000 4016 16 900 300 900 1150 1000 400 -1 1"), 5},
        {"25 closed months", with_closed_months(25), 29},
        {"month: not after the closed ones", with_line(7, "month 2024-09 1727733600 1730415600 4 1 42000 6600"), 7},
        {"month: counted before its start", with_line(7, "month 2024-10 1727735400 1730415600 4 1 42000 6600"), 7},
        {"month: counted at its end", with_line(7, "month 2024-10 1727733600 1727735100 4 1 42000 6600"), 7},
        {"month: a day long", with_line(7, "month 2024-10 1727733600 1727820000 4 1 42000 6600"), 7},
        {"month: the times of another month's", with_line(7, "month 2025-10 1727733600 1730415600 4 1 42000 6600"), 7},
        {"month: an interval neither counted nor missed", with_line(7, "month 2024-10 1727733600 1730415600 4 0 42000 6600"), 7},
        {"month: a total short", with_line(7, "month 2024-10 1727733600 1730415600 4 1 42000"), 7},
        {"month: a negative total", with_line(7, "month 2024-10 1727733600 1730415600 4 1 42000 -6600"), 7},
        {"month: a total although none counted", new_month_with("300 0"), 5},
        {"month: a negative total although none counted", new_month_with("0 -300"), 5},
        {"in: a value short", with_line(8, "in 50 40 40"), 8},
        {"in: not a number", with_line(8, "in 50 40 x 10"), 8},
        {"in: two blanks", with_line(8, "in 50 40  40 10"), 8},
        {"in: a blank at the end", with_line(8, "in 50 40 40 10 "), 8},
        {"in: a plus sign", with_line(8, "in 50 40 40 +10"), 8},
        {"in: past the int64 limit", with_line(8, "in 9223372036854775808 40 40 10"), 8},
        {"in: a value too many", with_line(8, "in 50 40 40 10 5"), 8},
        {"out: not largest first", with_line(9, "out 6 7 5 4"), 9},
        {"max: under another name", with_line(10, "larger 50 40 40 10"), 10},
        {"sum missing", with_line(11, nullptr), 11},
        {"sum without its line feed", no_final_feed, 11},
        {"a line after sum", kBerlinText + "in 1\n", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parse_bill(c.text).damaged_line, c.line);
    }
    // The largest count the store keeps reads, and so do the zones a run
    // may give: names in the database, its files, /etc/localtime, rules.
    EXPECT_EQ(parse_bill(with_closed_months(24)).damaged_line, 0);
    for (const char* zone : {"zone America/Argentina/Buenos_Aires", "zone :/etc/localtime",
                             "zone /usr/share/zoneinfo/Europe/Berlin", "zone <+03>-3",
                             "zone CET-1CEST,M3.5.0,M10.5.0/3", "zone "}) {
        SCOPED_TRACE(zone);
        // The month's times stay Berlin's under each zone, so the reader does not demand that they
        // be exact midnights of the zone named.
        EXPECT_EQ(parse_bill(with_line(2, zone)).damaged_line, 0);
    }
    // Numbers as from_chars reads them: the int64 limits, leading zeros.
    for (const char* in : {"in 9223372036854775807 40 40 10", "in 50 040 40 -9223372036854775808",
                           "in 00000000000000000000050 40 40 -0"}) {
        SCOPED_TRACE(in);
        EXPECT_EQ(parse_bill(with_line(8, in)).damaged_line, 0);
    }
}

}  // namespace
}  // namespace korvel::log
