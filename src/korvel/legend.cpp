// Each word is scanned character by character: "[" restarts the text, "]"
// closes the legend, a backslash escapes one of "[", "\" or "]". The last
// character of a word is never an escape, so a lone trailing backslash stays.
#include "korvel/legend.h"

namespace korvel {

namespace {

// What overflowed when an append would pass kLegendMax.
constexpr int kEscapedChar = 1;
constexpr int kInnerChar = 3;
constexpr int kLastChar = 4;
constexpr int kSeparator = 5;

// Appends c unless the text is already full; then records which append it was.
bool append(LegendOutcome& out, char c, int append_kind) {
    if (out.text.size() >= kLegendMax) {
        out.error = LegendOutcome::kTooLong;
        out.append_kind = append_kind;
        return false;
    }
    out.text.push_back(c);
    return true;
}

bool is_escapable(char c) { return c == '[' || c == '\\' || c == ']'; }

}  // namespace

LegendOutcome read_legend(std::span<const std::string> words, std::size_t first) {
    LegendOutcome out;
    std::size_t i = first;
    bool closed = false;
    while (!closed && i < words.size()) {
        const std::string& w = words[i++];
        std::size_t p = 0;
        while (p < w.size() && !closed) {
            if (w[p] == '[') {
                out.text.clear();
                ++p;
            }
            const std::size_t left = w.size() - p;
            if (left <= 1) {
                if (left == 1) {
                    if (w[p] == ']') {
                        closed = true;
                    } else if (!append(out, w[p], kLastChar)) {
                        return out;
                    }
                }
                p = w.size();
            } else if (w[p] == ']') {
                closed = true;
            } else if (w[p] == '\\') {
                const char e = w[p + 1];
                if (!is_escapable(e)) {
                    out.error = LegendOutcome::kBadEscape;
                    out.escaped = e;
                    return out;
                }
                if (!append(out, e, kEscapedChar)) return out;
                p += 2;
            } else {
                if (!append(out, w[p], kInnerChar)) return out;
                ++p;
            }
        }
        if (!append(out, ' ', kSeparator)) return out;
    }
    if (!out.text.empty()) out.text.pop_back();
    out.words_read = i - first;
    out.closed = closed;
    return out;
}

}  // namespace korvel
