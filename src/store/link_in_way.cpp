// The components are looked at with fstatat from the directory the check
// was given, the path so far as the shell would type it: the kernel follows
// the links before each one, as the walk followed them, since a link the
// walk would refuse stops the search first. Each link is followed once, as
// the walk follows it, and counts against the walk's limit of links.
#include "store/link_in_way.h"

#include <fcntl.h>

#include <climits>

#include "base/path_walk.h"
#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;

namespace {

// The first untrusted link on the way along `rest` from `walked` (the path
// so far, as the shell types it) or at its end; `links` counts those
// followed, as the walk counts them. A trusted link's target is searched
// from the link's own directory, or from "/", and the search then goes on
// past the link's name, which the kernel follows.
std::optional<LinkInWay> untrusted_link(int dir, std::string walked, const std::string& rest,
                                        int& links) {
    for (std::size_t at = 0; at < rest.size();) {
        std::size_t slash = rest.find('/', at);
        if (slash == std::string::npos) slash = rest.size();
        if (slash == at) {
            at = slash + 1;
            continue;
        }
        const std::string here = walked + rest.substr(at, slash - at);
        struct stat st {};
        if (sys::fstatat(dir, here.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            if (!base::owned_by_trusted_account(st)) {
                return LinkInWay{here, st.st_uid, false, false};
            }
            if (++links > base::kMostLinks) return std::nullopt;
            std::string target(PATH_MAX, '\0');
            const ssize_t n = sys::readlinkat(dir, here.c_str(), target.data(), target.size());
            if (n <= 0 || n >= PATH_MAX) return std::nullopt;
            target.resize(static_cast<std::size_t>(n));
            const std::string from = target.starts_with('/') ? "/" : walked;
            if (std::optional<LinkInWay> found = untrusted_link(dir, from, target, links)) {
                return found;
            }
        }
        walked = here + "/";
        at = slash + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LinkInWay> link_in_way(int dir, const std::string& file) {
    int links = 0;
    const std::string start = file.starts_with('/') ? "/" : "";
    if (std::optional<LinkInWay> untrusted = untrusted_link(dir, start, file, links)) {
        return untrusted;
    }
    struct stat st {};
    if (!what_stands_at(dir, file, st) || !S_ISLNK(st.st_mode)) return std::nullopt;
    const base::Destination d = base::resolve_destination(dir, file);
    const bool to_file = !d.where.failure && d.exists && S_ISREG(d.st.st_mode);
    return LinkInWay{file, st.st_uid, true, to_file};
}

bool what_stands_at(int dir, const std::string& file, struct stat& st) {
    const base::Located where = base::locate(dir, file);
    return !where.failure &&
           sys::fstatat(where.dir.fd, where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace korvel::store
