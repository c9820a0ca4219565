// Finding the directory a name lives in one component at a time, so that a
// directory another account may write cannot send the run elsewhere: a link
// is followed only when root or the run's own user owns it, never more than
// a fixed number of times, and never into /proc, whose links name no path
// that can be walked. A relative name is walked from a directory the caller
// holds open (a run's), never from the working directory unless it asks;
// one without a '/' costs no call at all. The functions keep no state: any
// thread may call them, each with its own values.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/system_failure.h"
#include "base/unique_fd.h"

namespace korvel::base {

// The most links one walk follows, as the kernel's own limit: one more is
// ELOOP.
inline constexpr int kMostLinks = 40;

// Whether root or the run's own (effective) user owns what `st` describes:
// the only accounts whose links the walk follows and whose devices and
// FIFOs a run writes through.
bool owned_by_trusted_account(const struct stat& st);

// A name's last component and the directory that holds it, opened O_PATH
// (or the starting directory, borrowed, for a name with no '/').
struct Located {
    UniqueFd dir;
    std::string name;
    std::optional<SystemFailure> failure;  // set: dir and name mean nothing
};

// Walks every component of `path` but the last, from the directory `start`
// (a descriptor, or AT_FDCWD for the working directory) for a relative name
// and from "/" for an absolute one. `start` must stay open while the result
// is used.
Located locate(int start, const std::string& path);

// What stands at a name, a trusted link at its end followed: the directory
// and name of what it leads to, and its lstat.
struct Destination {
    Located where;
    bool exists = false;
    struct stat st {};
};

// As locate, then looks at the last component; a trusted link there is
// followed (and the walk goes on from its target), an untrusted one refused.
Destination resolve_destination(int start, const std::string& path);

// The directory that holds `path`'s last component, stat'ed.
bool stat_directory(const Located& where, struct stat& st);

}  // namespace korvel::base
