// The names are compared first: the directories are looked at only when a
// name matches. An existing destination is also compared with the target's
// existing files by device and inode, which a second name for one of them
// (a hard link, a file system that ignores case) cannot pass.
#include "base/own_files.h"

#include <sys/stat.h>

namespace korvel::base {

namespace {

constexpr const char* kTargetSuffixes[] = {".log", ".old", ".tmp", ".lock"};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool has_targets_name(const std::string& name, const std::string& last) {
    for (const char* suffix : kTargetSuffixes) {
        if (name == last + suffix) return true;
    }
    return false;
}

bool in_targets_directory(const Located& where, const Located& target) {
    if (where.dir.fd == AT_FDCWD && target.dir.fd == AT_FDCWD) return true;
    struct stat a {}, b {};
    // A directory that cannot be looked at: refused, to be safe.
    if (!stat_directory(where, a) || !stat_directory(target, b)) return true;
    return same_file(a, b);
}

bool is_one_of_targets_files(const struct stat& st, const Located& target) {
    for (const char* suffix : kTargetSuffixes) {
        struct stat own {};
        const std::string name = target.name + suffix;
        if (::fstatat(target.dir.fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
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

bool is_targets_own_file(const Destination& d, const std::string& base_name) {
    if (base_name.empty()) return false;
    const Located target = locate(base_name);
    if (target.failure) return false;
    if (has_targets_name(d.where.name, target.name) && in_targets_directory(d.where, target)) {
        return true;
    }
    return d.exists && is_one_of_targets_files(d.st, target);
}

}  // namespace korvel::base
