// The legend grammar on arbitrary word lists: it reads at most the words it
// is given, keeps the text within its limit, and fails only through Fatal
// after its message.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "korvel/fatal.h"
#include "korvel/legend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> words = korvel::fuzz::split_words(data, size, 256);
    const std::size_t first = 0;
    std::string text = "previous legend";
    try {
        const std::size_t read = korvel::read_legend(words, first, text);
        korvel::fuzz::require(first + read <= words.size(), "read_legend read past the words");
        korvel::fuzz::require(text.size() <= korvel::kLegendMax, "legend longer than its limit");
    } catch (const korvel::Fatal& f) {
        korvel::fuzz::require(f.status == 1, "legend failure with a status other than 1");
    }
    return 0;
}
