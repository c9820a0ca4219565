// A message is formatted whole and then written in one piece, to standard
// error unbuffered as before or into the batch's block for the run; summary
// lines go through standard output's buffer, whose flush says whether the
// caller got them.
#include "korvel/run_context.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "base/sys.h"
#include "store/lock.h"
#include "store/replace_file.h"

namespace korvel {

void write_output(Output& output, std::string_view text) {
    if (output.collected != nullptr) {
        output.collected->append(text);
    } else if (output.stream != nullptr) {
        std::fwrite(text.data(), 1, text.size(), output.stream);
    }
}

void print_output(Output& output, const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    std::string text;
    if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
    }
    va_end(again);
    if (output.collected == nullptr && output.stream != nullptr) {
        // In one piece, as one formatted print writes it.
        std::fprintf(output.stream, "%.*s", static_cast<int>(text.size()), text.c_str());
        return;
    }
    write_output(output, text);
}

bool flush_output(Output& output, int& error) {
    if (output.stream == nullptr || output.collected != nullptr) return true;
    if (std::fflush(output.stream) == 0 && !std::ferror(output.stream)) return true;
    error = errno;
    return false;
}

int64_t system_clock() { return static_cast<int64_t>(std::time(nullptr)); }

// The C library's own order: TZ when set, else /etc/localtime, else UTC. A
// link into a zoneinfo tree names its zone; a copied file, or a link
// elsewhere, is named as /etc/localtime itself (":" makes TZ read it).
std::string system_zone() {
    if (const char* tz = std::getenv("TZ")) return tz;
    constexpr char kLocaltime[] = "/etc/localtime";
    constexpr std::string_view kZoneTree = "zoneinfo/";
    char target[PATH_MAX];
    const ssize_t n = base::sys::readlink(kLocaltime, target, sizeof target);
    if (n < 0) return errno == ENOENT ? "UTC" : std::string(":") + kLocaltime;
    const std::string link(target, static_cast<std::size_t>(n));
    const std::size_t tree = link.rfind(kZoneTree);
    if (tree != std::string::npos && tree + kZoneTree.size() < link.size()) {
        return link.substr(tree + kZoneTree.size());
    }
    return std::string(":") + kLocaltime;
}

RunContext process_context() {
    RunContext c;
    c.out.stream = stdout;
    c.err.stream = stderr;
    c.clock = system_clock;
    c.lock_timeout = store::lock_timeout(std::getenv("KORVEL_LOCK_TIMEOUT"));
    c.umask = store::read_process_umask();
    return c;
}

}  // namespace korvel
