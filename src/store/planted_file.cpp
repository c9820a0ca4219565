// Who may add names to a directory is read from its mode bits, as the
// kernel reads them: the group's bits for an account in the directory's
// group, the others' for any other. The groups come from the local account
// files (a static binary has no name service to ask); where those cannot
// tell, the account counts as one that may.
#include "store/planted_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;
using base::kOwnedByAnotherAccount;
using base::rule_failure;
using base::SystemFailure;

namespace {

constexpr mode_t kGroupMayAdd = S_IWGRP | S_IXGRP;
constexpr mode_t kOthersMayAdd = S_IWOTH | S_IXOTH;
constexpr char kAccountFile[] = "/etc/passwd";
constexpr char kGroupFile[] = "/etc/group";
// The fields of their lines: name:password:uid:gid:… and name:password:gid:members.
constexpr int kAccountUid = 2, kAccountGid = 3, kGroupGid = 2, kGroupMembers = 3;

enum class Membership { kMember, kNotMember, kUnknown };

std::string_view field(std::string_view line, int index);
template <class Each>
void each_line(const char* path, Each each);
bool in_list(std::string_view list, std::string_view name);

// Whether `account` belongs to `group`: by its own group, or named in the
// group's line.
Membership membership(uid_t account, gid_t group) {
    const std::string uid = std::to_string(account);
    const std::string gid = std::to_string(group);
    std::string name;
    bool own_group = false;
    each_line(kAccountFile, [&](std::string_view line) {
        if (field(line, kAccountUid) != uid) return false;
        name = field(line, 0);
        own_group = field(line, kAccountGid) == gid;
        return true;
    });
    if (own_group) return Membership::kMember;
    if (name.empty()) return Membership::kUnknown;
    Membership found = Membership::kUnknown;
    each_line(kGroupFile, [&](std::string_view line) {
        if (field(line, kGroupGid) != gid) return false;
        found = in_list(field(line, kGroupMembers), name) ? Membership::kMember
                                                          : Membership::kNotMember;
        return true;
    });
    return found;
}

bool may_add_names(uid_t account, const struct stat& dir) {
    const bool group_may = (dir.st_mode & kGroupMayAdd) == kGroupMayAdd;
    const bool others_may = (dir.st_mode & kOthersMayAdd) == kOthersMayAdd;
    if (group_may == others_may) return group_may;
    switch (membership(account, dir.st_gid)) {
        case Membership::kMember:
            return group_may;
        case Membership::kNotMember:
            return others_may;
        case Membership::kUnknown:
            break;
    }
    return true;
}

}  // namespace

bool is_planted(const struct stat& file, const struct stat& dir) {
    const uid_t owner = file.st_uid;
    if (owner == 0 || owner == ::geteuid() || owner == dir.st_uid) return false;
    return may_add_names(owner, dir);
}

std::optional<SystemFailure> planted_refusal(int dir, const struct stat& file) {
    if (file.st_uid == 0 || file.st_uid == ::geteuid()) return std::nullopt;
    struct stat d {};
    const int looked = dir == AT_FDCWD ? sys::stat(".", &d) : sys::fstat(dir, &d);
    // A directory that cannot be looked at: refused, to be safe.
    if (looked != 0 || is_planted(file, d)) return rule_failure(EACCES, kOwnedByAnotherAccount);
    return std::nullopt;
}

namespace {

// Field `index` of a line of colon-separated fields, "" past its last.
std::string_view field(std::string_view line, int index) {
    for (int k = 0; k < index; ++k) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return {};
        line.remove_prefix(colon + 1);
    }
    return line.substr(0, line.find(':'));
}

// Calls `each` with every line of the file at `path`, its newline taken
// off, until it returns true; a file that cannot be read has none.
template <class Each>
void each_line(const char* path, Each each) {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while ((length = ::getline(&line, &capacity, file)) > 0) {
        std::string_view text(line, static_cast<std::size_t>(length));
        if (text.back() == '\n') text.remove_suffix(1);
        if (each(text)) break;
    }
    std::free(line);
    std::fclose(file);
}

// Whether the comma-separated `list` holds `name`.
bool in_list(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

}  // namespace korvel::store
