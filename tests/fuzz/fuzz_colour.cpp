// Colour words against sscanf itself: whatever the word, the colour must
// come out as "#%2x%2x%2x" leaves three unsigned ints, partial scans included;
// and a theme's whole word is taken exactly when it is "#" and six hex
// digits, as the same scan reads it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "korvel/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string word(reinterpret_cast<const char*>(data), size);
    // Distinct starting values show which components a partial scan kept.
    unsigned int expected[3] = {17, 34, 51};
    std::sscanf(word.c_str(), "#%2x%2x%2x", &expected[0], &expected[1], &expected[2]);

    korvel::Colour colour{17, 34, 51};
    korvel::scan_colour(colour, word);
    for (int i = 0; i < 3; ++i) {
        korvel::fuzz::require(colour[static_cast<size_t>(i)] == static_cast<int>(expected[i]),
                              "scan_colour differs from sscanf");
    }
    const bool whole = word.size() == 7 && word[0] == '#' &&
                       word.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    const std::optional<korvel::Colour> exact = korvel::exact_colour(word);
    korvel::fuzz::require(exact.has_value() == whole, "exact_colour takes the wrong words");
    korvel::fuzz::require(!exact || *exact == colour, "exact_colour differs from sscanf");
    return 0;
}
