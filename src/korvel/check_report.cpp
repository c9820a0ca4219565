// JSON strings carry any byte a file name may hold: valid UTF-8 passes as it
// is, control characters become \u escapes, and a byte that is no UTF-8
// becomes the text "\xNN", so the line always parses.
#include "korvel/check_report.h"

#include <cstdio>

namespace korvel {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned min = 0;
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
        min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    unsigned code = b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) return 0;
        code = code << 6 | (c & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return n;
}

void json_string(std::string& out, const std::string& s) {
    out += '"';
    char hex[8];
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b < 0x20 || b == 0x7f) {
            std::snprintf(hex, sizeof hex, "\\u%04x", b);
            out += hex;
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (const std::size_t n = utf8_length(s, i)) {
            out.append(s, i, n);
            i += n;
        } else {
            std::snprintf(hex, sizeof hex, "\\\\x%02x", b);
            out += hex;
            ++i;
        }
    }
    out += '"';
}

void json_file(std::string& out, const FileCheck& f) {
    out += "{\"loads\":";
    out += f.state == FileCheck::kLoads ? "true" : "false";
    out += ",\"reason\":";
    if (f.state == FileCheck::kLoads) {
        out += "null";
    } else {
        json_string(out, f.reason);
    }
    out += ",\"line\":";
    out += f.line > 0 ? std::to_string(f.line) : "null";
    out += '}';
}

}  // namespace

const char* health_word(Health h) {
    switch (h) {
        case Health::kOk: return "ok";
        case Health::kWarning: return "warning";
        case Health::kDamaged: return "damaged";
    }
    return "damaged";
}

std::string check_text_line(const TargetCheck& c) {
    std::string line = c.target + ": " + health_word(c.state);
    for (const std::string& d : c.details) line += "; " + d;
    return line + "\n";
}

std::string check_json_line(const TargetCheck& c) {
    std::string out = "{\"target\":";
    json_string(out, c.target);
    out += ",\"state\":\"";
    out += health_word(c.state);
    out += "\",\"log\":";
    json_file(out, c.log);
    out += ",\"backup\":";
    json_file(out, c.backup);
    out += ",\"rows\":" + std::to_string(c.rows);
    out += ",\"layout_ok\":";
    out += c.layout_ok ? "true" : "false";
    out += ",\"newest_sample\":";
    out += c.has_sample ? std::to_string(c.newest_sample) : "null";
    out += ",\"age_seconds\":";
    out += c.has_sample ? std::to_string(c.age_seconds) : "null";
    out += ",\"details\":[";
    for (std::size_t i = 0; i < c.details.size(); ++i) {
        if (i > 0) out += ',';
        json_string(out, c.details[i]);
    }
    return out + "]}\n";
}

}  // namespace korvel
