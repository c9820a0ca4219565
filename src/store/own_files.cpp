// The names are compared first: the directories are looked at only when a
// name matches. An existing destination is also compared with the target's
// existing files by device and inode, which a second name for one of them
// (a hard link, a file system that ignores case) cannot pass.
#include "store/own_files.h"

#include <sys/stat.h>

#include <vector>

#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;
using base::Destination;
using base::locate;
using base::Located;
using base::stat_directory;

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every name of the table's: the files and their temporaries.
std::vector<std::string> own_names(const std::string& last) {
    std::vector<std::string> names;
    for (const TargetFileRow& row : kTargetFiles) {
        names.push_back(last + row.suffix);
        if (row.temporary_suffix != nullptr) names.push_back(last + row.temporary_suffix);
    }
    return names;
}

bool has_targets_name(const std::string& name, const std::string& last) {
    for (const std::string& own : own_names(last)) {
        if (name == own) return true;
    }
    return false;
}

bool in_targets_directory(const Located& where, const Located& target) {
    if (where.dir.fd == target.dir.fd) return true;
    struct stat a {}, b {};
    // A directory that cannot be looked at: refused, to be safe.
    if (!stat_directory(where, a) || !stat_directory(target, b)) return true;
    return same_file(a, b);
}

bool is_one_of_targets_files(const struct stat& st, const Located& target) {
    for (const std::string& name : own_names(target.name)) {
        struct stat own {};
        if (sys::fstatat(target.dir.fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(st, own)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_base_name(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return !last.empty() && last != "." && last != "..";
}

bool is_targets_own_file(const Destination& d, const Target& target) {
    if (target.base_name.empty()) return false;
    const Located files = locate(target.dir.fd, target.base_name);
    if (files.failure) return false;
    if (has_targets_name(d.where.name, files.name) && in_targets_directory(d.where, files)) {
        return true;
    }
    return d.exists && is_one_of_targets_files(d.st, files);
}

}  // namespace korvel::store
