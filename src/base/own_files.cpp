// The names are compared first: the directories are looked at only when a
// name matches, so an ordinary image costs nothing here.
#include "base/own_files.h"

#include <sys/stat.h>

namespace korvel::base {

namespace {

constexpr const char* kTargetSuffixes[] = {".log", ".old", ".tmp", ".lock"};

bool has_targets_name(const std::string& name, const std::string& last) {
    for (const char* suffix : kTargetSuffixes) {
        if (name == last + suffix) return true;
    }
    return false;
}

}  // namespace

bool is_targets_own_file(const Located& where, const std::string& base_name) {
    if (base_name.empty()) return false;
    const Located target = locate(base_name);
    if (target.failure || !has_targets_name(where.name, target.name)) return false;
    if (where.dir.fd == AT_FDCWD && target.dir.fd == AT_FDCWD) return true;
    struct stat a {}, b {};
    // A directory that cannot be looked at: refused, to be safe.
    if (!stat_directory(where, a) || !stat_directory(target, b)) return true;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace korvel::base
