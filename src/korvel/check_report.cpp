// One line per target, as text or as JSON; JSON strings carry any byte a
// file name may hold (log/json_text.h), so the line always parses.
#include "korvel/check_report.h"

#include "log/json_text.h"

namespace korvel {

namespace {

void json_file(std::string& out, const FileCheck& f) {
    out += "{\"loads\":";
    out += f.state == FileCheck::kLoads ? "true" : "false";
    out += ",\"reason\":";
    if (f.state == FileCheck::kLoads) {
        out += "null";
    } else {
        log::append_json_string(out, f.reason);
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
    log::append_json_string(out, c.target);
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
        log::append_json_string(out, c.details[i]);
    }
    return out + "]}\n";
}

}  // namespace korvel
