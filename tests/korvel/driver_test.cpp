// The driver in-process: what each setting command does to a run's
// settings, and the settings a run starts from. The command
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
    const graph::GraphStyle& style = r.settings.style;
    auto exec = [&r](std::vector<std::string> words) {
        const CommandStep step = run_command(r, words, 0);
        EXPECT_EQ(step.verdict, Verdict::kGoOn);
        return step.used;
    };

    EXPECT_EQ(exec({"k", "1024"}), 2u);
    EXPECT_EQ(style.prefix_factor, 1024);
    EXPECT_EQ(exec({"k", "-5x"}), 2u);
    EXPECT_EQ(style.prefix_factor, -5);  // any value is taken

    EXPECT_EQ(exec({"K", ",Ki,Mi"}), 2u);
    EXPECT_EQ(style.prefixes, std::optional<std::string>(",Ki,Mi"));

    EXPECT_EQ(exec({"Week", "V"}), 2u);  // only the first character names the command
    EXPECT_EQ(style.week_letter, 'V');
    EXPECT_EQ(exec({"W", "Usual"}), 2u);
    EXPECT_EQ(style.week_letter, 'U');

    EXPECT_EQ(exec({"t", "1234567890123"}), 2u);  // 64-bit and no threshold
    EXPECT_EQ(r.sample_time, 1234567890123);
    EXPECT_EQ(exec({"t", "12"}), 2u);
    EXPECT_EQ(r.sample_time, 12);

    EXPECT_EQ(exec({"C", "#ff0000", "#00ff00", "#0000ff", "#000000", "#ffffff"}), 6u);
    EXPECT_EQ(style.in_area, (Colour{255, 0, 0}));
    EXPECT_EQ(style.out_line, (Colour{0, 255, 0}));
    EXPECT_EQ(style.in_peak, (Colour{0, 0, 255}));
    EXPECT_EQ(style.out_peak, (Colour{0, 0, 0}));
    EXPECT_EQ(style.percent_line, (Colour{255, 255, 255}));

    r.settings = Settings{};
    EXPECT_EQ(exec({"c", "#ff0000", "#00ff00", "#0000ff", "#000000"}), 5u);
    EXPECT_EQ(style.out_peak, (Colour{0, 0, 0}));
    EXPECT_EQ(style.percent_line, (Colour{239, 159, 79}));  // c leaves the fifth alone

    EXPECT_EQ(exec({"l", "x", "[Bits", "per", "Second]", "-t"}), 5u);
    ASSERT_TRUE(style.legends);
    EXPECT_EQ(style.legends->long_text, "Bits per Second");
    EXPECT_EQ(style.legends->short_text, "Bits per Second");
    EXPECT_EQ(exec({"l"}), 1u);
    EXPECT_EQ(style.legends->long_text, "");

    EXPECT_EQ(exec({"T", "[Traffic", "of", "eth0]", "-t"}), 4u);  // the legend's grammar
    EXPECT_EQ(style.title, "Traffic of eth0");
    EXPECT_EQ(style.legends->long_text, "");  // the legend is not touched
    EXPECT_EQ(exec({"T", "[]"}), 2u);
    EXPECT_EQ(style.title, "");  // no title line again

    EXPECT_FALSE(style.key);
    EXPECT_EQ(exec({"Y"}), 1u);
    EXPECT_TRUE(style.key);

    EXPECT_EQ(exec({"S", "3"}), 2u);
    EXPECT_EQ(style.scale, 3);

    EXPECT_EQ(exec({"-zap"}), 1u);  // only the second character counts
    EXPECT_TRUE(r.settings.zero_on_reject);
    EXPECT_TRUE(style.arrow);
}

// A run's graphs start from these: every option off but the border, the
// arrow and both series, no legend until "l" or the first graph sets it.
TEST(Driver, FreshSettings) {
    const korvel::Run r;
    const graph::GraphStyle& s = r.settings.style;
    EXPECT_TRUE(s.border && s.arrow && s.in_series && s.out_series);
    EXPECT_FALSE(s.transparent || s.percentage || s.count_zero_columns || r.settings.zero_on_reject);
    EXPECT_FALSE(s.legends.has_value());
    EXPECT_EQ(s.title, "");
    EXPECT_FALSE(s.key);
    EXPECT_EQ(s.scale, 1);
    EXPECT_FALSE(s.prefixes.has_value());
    EXPECT_EQ(s.prefix_factor, 1000);
    EXPECT_EQ(s.week_letter, 'W');
}

}  // namespace
}  // namespace korvel
