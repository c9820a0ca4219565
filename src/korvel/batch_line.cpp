// The shell's quoting without its expansions: inside single quotes every
// byte stands for itself; inside double quotes a backslash escapes only
// '$', '`', '"' and '\'; outside quotes it escapes any byte. A backslash that
// ends the line has nothing to escape and stands for itself, as in sh.
#include "korvel/batch_line.h"

namespace korvel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool escapable_in_double_quotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\'; }

BatchLine failed(BatchLine::Status status) {
    BatchLine line;
    line.status = status;
    return line;
}

}  // namespace

BatchLine split_batch_line(std::string_view text) {
    if (text.size() > kBatchLineMax) return failed(BatchLine::kTooLong);
    if (text.find('\0') != std::string_view::npos) return failed(BatchLine::kNulByte);

    BatchLine line;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && is_blank(text[i])) ++i;
        if (i == n) break;
        if (line.words.empty() && text[i] == '#') return failed(BatchLine::kSkip);
        std::string word;
        while (i < n && !is_blank(text[i])) {
            const char c = text[i++];
            if (c == '\'') {
                const std::size_t close = text.find('\'', i);
                if (close == std::string_view::npos) return failed(BatchLine::kUnterminatedQuote);
                word.append(text.substr(i, close - i));
                i = close + 1;
            } else if (c == '"') {
                for (;;) {
                    if (i == n) return failed(BatchLine::kUnterminatedQuote);
                    const char d = text[i++];
                    if (d == '"') break;
                    if (d == '\\' && i < n && escapable_in_double_quotes(text[i])) {
                        word.push_back(text[i++]);
                    } else {
                        word.push_back(d);
                    }
                }
            } else if (c == '\\' && i < n) {
                word.push_back(text[i++]);
            } else {
                word.push_back(c);
            }
        }
        line.words.push_back(std::move(word));
    }
    if (!line.words.empty()) line.status = BatchLine::kRun;
    return line;
}

}  // namespace korvel
