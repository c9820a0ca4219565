// Colour words against sscanf itself: whatever the word, the colour must
// come out as "#%2x%2x%2x" leaves three unsigned ints, partial scans included.
#include <cstdint>
#include <cstdio>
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
    return 0;
}
