// Each directory is opened with O_PATH|O_NOFOLLOW|O_DIRECTORY from the one
// before; a component that refuses that may be a link, which lstat tells and
// which is followed only when trusted. An absolute link target restarts the
// walk at "/", a relative one goes on from the link's directory.
#include "base/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/sys.h"

namespace korvel::base {

namespace {

constexpr std::size_t kFirstLinkBuffer = 256;
constexpr int kDirectoryFlags = O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Components still to walk, the next one last.
using Pending = std::vector<std::string>;

// A name ending in '/' names a directory: its last component is walked into
// like any other, and "." is what stands at the end.
void push_components(Pending& pending, const std::string& text) {
    if (!text.empty() && text.back() == '/' && text.find_first_not_of('/') != std::string::npos) {
        pending.push_back(".");
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t slash = text.find('/', at);
        if (slash == std::string::npos) slash = text.size();
        if (slash > at) {
            std::string part = text.substr(at, slash - at);
            if (part != ".") parts.push_back(std::move(part));
        }
        at = slash + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

SystemFailure open_failure(int error) { return SystemFailure{Step::kOpen, error, ""}; }

std::optional<SystemFailure> open_root(UniqueFd& dir) {
    const int fd = sys::open("/", kDirectoryFlags);
    if (fd < 0) return open_failure(errno);
    dir.reset(fd);
    return std::nullopt;
}

std::optional<SystemFailure> read_link(int dir, const std::string& name, std::string& target) {
    std::size_t size = kFirstLinkBuffer;
    for (;;) {
        target.resize(size);
        const ssize_t n = sys::readlinkat(dir, name.c_str(), target.data(), size);
        if (n < 0) return open_failure(errno);
        if (static_cast<std::size_t>(n) < size) {
            target.resize(static_cast<std::size_t>(n));
            return std::nullopt;
        }
        size *= 2;
    }
}

struct Walk {
    UniqueFd dir;
    Pending pending;
    int links = 0;
};

// The link `name` (lstat `st`) in the walk's directory: refused unless
// trusted; its target's components become the next ones to walk.
std::optional<SystemFailure> follow(Walk& w, const std::string& name, const struct stat& st) {
    if (!owned_by_trusted_account(st)) return rule_failure(EACCES, kLinkOfAnotherAccount);
    if (++w.links > kMostLinks) return open_failure(ELOOP);
    std::string target;
    if (std::optional<SystemFailure> failed = read_link(w.dir.fd, name, target)) return failed;
    if (target.empty()) return open_failure(ENOENT);
    if (target[0] == '/') {
        if (std::optional<SystemFailure> failed = open_root(w.dir)) return failed;
    }
    push_components(w.pending, target);
    return std::nullopt;
}

// Into the directory `name`, or along the link standing there.
std::optional<SystemFailure> step_into(Walk& w, const std::string& name) {
    const int fd = sys::openat(w.dir.fd, name.c_str(), kDirectoryFlags);
    if (fd >= 0) {
        struct statfs fs {};
        if (sys::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
            sys::close(fd);
            return open_failure(ELOOP);
        }
        w.dir.reset(fd);
        return std::nullopt;
    }
    const int error = errno;
    struct stat st {};
    if (error != ENOTDIR || sys::fstatat(w.dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
        return open_failure(error);
    }
    return follow(w, name, st);
}

// Walks until one component is left, which goes to `where.name`.
void walk_to_last(Walk& w, Located& where) {
    while (w.pending.size() > 1) {
        const std::string name = std::move(w.pending.back());
        w.pending.pop_back();
        if (std::optional<SystemFailure> failed = step_into(w, name)) {
            where.failure = std::move(failed);
            return;
        }
    }
    // A path of no components ("/", "", "a/..") names the directory itself.
    where.name = w.pending.empty() ? "." : std::move(w.pending.back());
    w.pending.clear();
    where.dir = std::move(w.dir);
}

Walk start(int from, const std::string& path, Located& where) {
    Walk w;
    w.dir = UniqueFd::borrow(from);
    if (!path.empty() && path[0] == '/') where.failure = open_root(w.dir);
    push_components(w.pending, path);
    return w;
}

}  // namespace

bool owned_by_trusted_account(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

Located locate(int start_dir, const std::string& path) {
    Located where;
    if (path.find('/') == std::string::npos) {
        where.dir = UniqueFd::borrow(start_dir);
        where.name = path;
        return where;
    }
    Walk w = start(start_dir, path, where);
    if (!where.failure) walk_to_last(w, where);
    return where;
}

Destination resolve_destination(int start_dir, const std::string& path) {
    Destination d;
    d.where = locate(start_dir, path);
    Walk w;
    while (!d.where.failure) {
        struct stat& st = d.st;
        if (sys::fstatat(d.where.dir.fd, d.where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) d.where.failure = open_failure(errno);
            d.exists = false;
            return d;
        }
        d.exists = true;
        if (!S_ISLNK(st.st_mode)) return d;
        w.dir = std::move(d.where.dir);
        w.pending.clear();
        if (std::optional<SystemFailure> failed = follow(w, d.where.name, st)) {
            d.where.failure = std::move(failed);
            return d;
        }
        walk_to_last(w, d.where);
    }
    return d;
}

bool stat_directory(const Located& where, struct stat& st) {
    if (where.dir.fd == AT_FDCWD) return sys::stat(".", &st) == 0;
    return sys::fstat(where.dir.fd, &st) == 0;
}

}  // namespace korvel::base
