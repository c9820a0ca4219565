// The legend grammar on arbitrary word lists: it reads at most the words it
// is given, keeps the text within its limit, and a failure names what failed.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "korvel/legend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> words = korvel::fuzz::split_words(data, size, 256);
    const std::size_t first = 0;
    const korvel::LegendOutcome legend = korvel::read_legend(words, first);
    korvel::fuzz::require(first + legend.words_read <= words.size(),
                          "read_legend read past the words");
    korvel::fuzz::require(legend.text.size() <= korvel::kLegendMax, "legend longer than its limit");
    if (legend.error == korvel::LegendOutcome::kTooLong) {
        const int k = legend.append_kind;
        korvel::fuzz::require(k == 1 || k == 3 || k == 4 || k == 5, "no such legend message");
    }
    if (legend.error == korvel::LegendOutcome::kBadEscape) {
        const char e = legend.escaped;
        korvel::fuzz::require(e != '[' && e != ']' && e != '\\', "an escapable character refused");
    }
    return 0;
}
