// The driver in-process: what each setting command does to a run's
// settings, and the graph style a graph command gets from them. The command
// line through the built binary is tested in tests/cli/command_line_test.cpp.
#include "korvel/driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

// What each setting command does to the run settings.
TEST(Driver, SettingCommandsChangeSettings) {
    korvel::Run r;
    install_default_colours(r.settings);
    auto exec = [&r](std::vector<std::string> words) {
        const CommandStep step = run_command(r, words, 0);
        EXPECT_EQ(step.verdict, Verdict::kGoOn);
        return step.used;
    };

    EXPECT_EQ(exec({"k", "1024"}), 2u);
    EXPECT_EQ(r.settings.kilo, 1024);
    EXPECT_EQ(exec({"k", "-5x"}), 2u);
    EXPECT_EQ(r.settings.kilo, -5);  // any value is taken

    EXPECT_EQ(exec({"K", ",Ki,Mi"}), 2u);
    EXPECT_EQ(r.settings.prefixes, std::optional<std::string>(",Ki,Mi"));

    EXPECT_EQ(exec({"Week", "V"}), 2u);  // only the first character names the command
    EXPECT_EQ(r.settings.week_letter, 'V');
    EXPECT_EQ(exec({"W", "Usual"}), 2u);
    EXPECT_EQ(r.settings.week_letter, 'U');

    EXPECT_EQ(exec({"t", "1234567890123"}), 2u);  // 64-bit and no threshold
    EXPECT_EQ(r.sample_time, 1234567890123);
    EXPECT_EQ(exec({"t", "12"}), 2u);
    EXPECT_EQ(r.sample_time, 12);

    EXPECT_EQ(exec({"C", "#ff0000", "#00ff00", "#0000ff", "#000000", "#ffffff"}), 6u);
    EXPECT_EQ(r.settings.col_in, (Colour{255, 0, 0}));
    EXPECT_EQ(r.settings.col_out, (Colour{0, 255, 0}));
    EXPECT_EQ(r.settings.col_inm, (Colour{0, 0, 255}));
    EXPECT_EQ(r.settings.col_outm, (Colour{0, 0, 0}));
    EXPECT_EQ(r.settings.col_outp, (Colour{255, 255, 255}));

    install_default_colours(r.settings);
    EXPECT_EQ(exec({"c", "#ff0000", "#00ff00", "#0000ff", "#000000"}), 5u);
    EXPECT_EQ(r.settings.col_outm, (Colour{0, 0, 0}));
    EXPECT_EQ(r.settings.col_outp, (Colour{239, 159, 79}));  // c leaves the fifth alone

    EXPECT_EQ(exec({"l", "x", "[Bits", "per", "Second]", "-t"}), 5u);
    ASSERT_TRUE(r.settings.legends);
    EXPECT_EQ(r.settings.legends->long_text, "Bits per Second");
    EXPECT_EQ(r.settings.legends->short_text, "Bits per Second");
    EXPECT_EQ(exec({"l"}), 1u);
    EXPECT_EQ(r.settings.legends->long_text, "");

    EXPECT_EQ(exec({"-zap"}), 1u);  // only the second character counts
    EXPECT_TRUE(r.settings.zero_on_reject);
    EXPECT_TRUE(r.settings.arrow);
}

// The graph style a graph command gets from the settings as they stand.
TEST(Driver, GraphStyleFollowsTheSettings) {
    Settings s;
    install_default_colours(s);
    s.legends = graph::Legends{"long", "short"};
    const graph::GraphStyle plain = graph_style(s);
    EXPECT_EQ(plain.in_area, (Colour{0, 235, 12}));
    EXPECT_EQ(plain.percent_line, (Colour{239, 159, 79}));
    EXPECT_TRUE(plain.border && plain.arrow && plain.in_series && plain.out_series);
    EXPECT_FALSE(plain.transparent || plain.percentage || plain.count_zero_columns);
    EXPECT_EQ(plain.long_legend, "long");
    EXPECT_EQ(plain.short_legend, "short");
    EXPECT_EQ(plain.prefix_factor, 1000);
    EXPECT_EQ(plain.week_letter, 'W');

    s.count_zero_columns = s.transparent = s.percentage = true;
    s.border = s.arrow = s.in_series = s.out_series = false;
    const graph::GraphStyle all = graph_style(s);
    EXPECT_TRUE(all.count_zero_columns && all.transparent && all.percentage);
    EXPECT_FALSE(all.border || all.arrow || all.in_series || all.out_series);
}

}  // namespace
}  // namespace korvel
