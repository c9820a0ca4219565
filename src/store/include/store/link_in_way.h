// Why a file a reader could not open cannot be opened, as far as a link
// tells: the first link of another account on the way to it or at its
// name, which the walk refuses, or a link at its own name, which a reader
// never follows. It goes as the walk goes, by the walk's own trust rule and
// link limit, but names each component as the shell reaches it from the
// directory, so that what the check says can be typed. Any thread may call
// these.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace korvel::store {

struct LinkInWay {
    std::string path;  // the link, as the shell reaches it from the directory
    uid_t owner = 0;
    bool trusted = false;  // root's or this account's (base/path_walk.h)
    // Trusted, at the file's own name, and leading through trusted links
    // only to a regular file.
    bool leads_to_regular_file = false;
};

// The link in the way of `file`, walked from `dir`, if one is.
std::optional<LinkInWay> link_in_way(int dir, const std::string& file);

// What stands at `file`, its directory found as a reader finds it: its
// lstat, a link at its name not followed. False when nothing can be looked at.
bool what_stands_at(int dir, const std::string& file, struct stat& st);

}  // namespace korvel::store
