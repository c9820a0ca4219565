// A rename over an existing name replaces what is there in one step, so the
// name is never free; only removing a name or renaming a file away from it
// frees it, which the first two ways never do. A file system that has no
// exchange or no hard links says so with EINVAL, EPERM, EOPNOTSUPP (or, on
// a kernel before renameat2, ENOSYS), and the next way is taken; any other
// failure is the rotation's.
#include "store/rotate_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/sys.h"
#include "store/planted_file.h"
#include "store/replace_file.h"

namespace korvel::store {

namespace sys = base::sys;
using base::kNotRegularFile;
using base::kOwnedByAnotherAccount;
using base::Step;
using base::SystemFailure;

namespace {

// What stands at a name: nothing, the run's own regular file, or something
// else, which is left alone.
struct Standing {
    bool exists = false;
    bool ours = false;
    struct stat st {};
};

Standing standing_at(int dir, const std::string& name) {
    Standing s;
    if (sys::fstatat(dir, name.c_str(), &s.st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a name known to be free counts as free.
        s.exists = errno != ENOENT;
        return s;
    }
    s.exists = true;
    s.ours = S_ISREG(s.st.st_mode) && !planted_refusal(dir, s.st);
    return s;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<SystemFailure> rename_at(int dir, const std::string& from, const std::string& to) {
    if (sys::renameat(dir, from.c_str(), dir, to.c_str()) == 0) return std::nullopt;
    return SystemFailure{Step::kRename, errno, ""};
}

// Why what stands at a name is not the run's to replace: the rename the
// rule refused, and the rule's reason.
SystemFailure not_ours(const Standing& s) {
    if (S_ISREG(s.st.st_mode)) return SystemFailure{Step::kRename, EACCES, kOwnedByAnotherAccount};
    return SystemFailure{Step::kRename, EINVAL, kNotRegularFile};
}

bool refused_by_file_system(int error) {
    return error == EINVAL || error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// A run killed between the link method's link and its rename leaves the
// replaced file under a fresh name too; it goes before that file moves on.
// Looked for only when the file has more links than its names here explain.
void drop_fresh_links(int dir, const struct stat& file, const Standing& backup) {
    const nlink_t explained = backup.exists && same_file(backup.st, file) ? 2 : 1;
    if (file.st_nlink <= explained) return;
    const int fd = sys::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* entries = sys::fdopendir(fd);
    if (entries == nullptr) {
        sys::close(fd);
        return;
    }
    while (const dirent* entry = sys::readdir(entries)) {
        struct stat st {};
        if (is_temporary_name(entry->d_name) &&
            sys::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, file)) {
            sys::unlinkat(fd, entry->d_name, 0);
        }
    }
    sys::closedir(entries);
}

// After the exchange `fresh` holds the replaced file (`replaced`), which
// takes the backup's name; whether it did. One that cannot is removed.
bool keep_replaced(int dir, const RotationNames& n, const struct stat& replaced) {
    struct stat st {};
    // Something else came back (only the directory's owner could swap it
    // in): it is left where it is.
    if (sys::fstatat(dir, n.fresh.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(st, replaced)) {
        return false;
    }
    if (!rename_at(dir, n.fresh, n.backup)) return true;
    sys::unlinkat(dir, n.fresh.c_str(), 0);
    return false;
}

// The new file renamed over the name, the replaced file not moved.
void rename_alone(int dir, const RotationNames& n, Rotation& r) {
    r.failure = rename_at(dir, n.fresh, n.name);
    r.in_place = !r.failure;
}

// The three ways in turn from `method`; the names hold the run's own
// regular files or nothing at the backup's.
void rotate_by(int dir, const RotationNames& n, RotationMethod method, const struct stat& replaced,
               Rotation& r) {
    if (method == RotationMethod::kExchange) {
        r.method = method;
        if (sys::renameat2(dir, n.fresh.c_str(), dir, n.name.c_str(), RENAME_EXCHANGE) == 0) {
            r.in_place = true;
            r.kept = keep_replaced(dir, n, replaced);
            return;
        }
        if (!refused_by_file_system(errno)) {
            r.failure = SystemFailure{Step::kRename, errno, ""};
            return;
        }
        method = RotationMethod::kLink;
    }
    if (method == RotationMethod::kLink) {
        r.method = method;
        std::string linked;
        const int error = link_under_fresh_name(dir, n.name.c_str(), dir, 0, linked);
        if (error == 0) {
            r.kept = !rename_at(dir, linked, n.backup);
            if (!r.kept) sys::unlinkat(dir, linked.c_str(), 0);
            rename_alone(dir, n, r);
            return;
        }
        if (!refused_by_file_system(error)) {
            // No second name to be had: the backup stays as it was.
            rename_alone(dir, n, r);
            return;
        }
    }
    r.method = RotationMethod::kRenames;
    sys::unlinkat(dir, n.backup.c_str(), 0);
    r.kept = !rename_at(dir, n.name, n.backup);
    rename_alone(dir, n, r);
}

}  // namespace

Rotation rotate_into_place(int dir, const RotationNames& names, RotationMethod first) {
    Rotation r;
    const Standing now = standing_at(dir, names.name);
    const Standing backup = standing_at(dir, names.backup);
    r.replaced = now.exists;
    r.had_backup = backup.exists;
    if (now.exists && !now.ours) {
        r.failure = not_ours(now);
        return r;
    }
    if (!now.exists) {
        rename_alone(dir, names, r);
        return r;
    }
    drop_fresh_links(dir, now.st, backup);
    // Nothing to move: the backup's name holds what is not the run's to
    // replace, or the replaced file already (a run killed after the link).
    if (backup.exists && (!backup.ours || same_file(now.st, backup.st))) {
        r.kept = backup.ours;
        rename_alone(dir, names, r);
        return r;
    }
    rotate_by(dir, names, first, now.st, r);
    return r;
}

std::optional<SystemFailure> rename_over(int dir, const std::string& fresh,
                                         const std::string& name) {
    const Standing at_name = standing_at(dir, name);
    if (at_name.exists && !at_name.ours) return not_ours(at_name);
    return rename_at(dir, fresh, name);
}

}  // namespace korvel::store
