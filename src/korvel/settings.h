// Run settings: what the setting commands change for the commands to their
// right. Every run starts from these defaults; nothing is kept between runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

using Colour = std::array<int, 3>;  // red, green, blue

// Option bits of Settings::options.
constexpr int kOptZeroCounts = 0x01;    // -0: all-zero columns count in averages
constexpr int kOptZeroOnReject = 0x02;  // -z / -Z
constexpr int kOptTransparent = 0x04;   // -t / -T
constexpr int kOptPercent = 0x08;       // "p" after an update command letter
constexpr int kOptNoBorder = 0x10;      // -b / -B
constexpr int kOptNoArrow = 0x20;       // -a / -A
constexpr int kOptNoIn = 0x40;          // -i / -I
constexpr int kOptNoOut = 0x80;         // -o / -O

struct Settings {
    int16_t options = 0;
    Colour col_in{};
    Colour col_out{};
    Colour col_inm{};
    Colour col_outm{};
    Colour col_outp{};
    int64_t kilo = 1000;
    std::optional<std::string> kMG;  // the user's prefix list, comma separated
    std::string kMGcopy;             // work copy of kMG, cut by the scale code
    int kMGnumber = 0;               // index of the last usable prefix
    std::optional<std::string> longup;
    std::optional<std::string> shortup;
    char weekformat = 'W';
};

void init_colour(Colour& colmap, int c0, int c1, int c2);

// The five default colours, installed at start-up.
void install_default_colours(Settings& s);

// Sets or clears the option bit named by `letter` (the character after "-").
// False when the letter names no option.
bool apply_option(Settings& s, char letter);

// Scans a colour word as "#%2x%2x%2x" into `colour`; never fails.
void scan_colour(Colour& colour, const std::string& word);

}  // namespace korvel
