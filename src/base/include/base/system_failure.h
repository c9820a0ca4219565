// What went wrong in a call to the system, or which of our own rules
// refused a file: the step, the errno and, for a rule, its reason. The
// driver turns it into words; the code that meets it only returns it.
// A plain value any thread may hold; failure_text reads strerror's text,
// so its callers take turns.
#pragma once

#include <cerrno>
#include <string>

namespace korvel::base {

enum class Step { kOpen, kStat, kRead, kCreate, kWrite, kFsync, kClose, kLink, kRename, kRule };

struct SystemFailure {
    Step step = Step::kOpen;
    int error = 0;       // the errno; for a rule, the nearest one
    std::string reason;  // a rule's reason, in place of the errno's text
};

// The step's name, as a developer would read it in a trace.
const char* step_name(Step step);

// What a message says of the failure: the rule's reason, else the system's
// text for the errno. Valid while `failure` is.
const char* failure_text(const SystemFailure& failure);

// Reasons of our own rules.
inline constexpr char kNotRegularFile[] = "not a regular file";
inline constexpr char kHasOtherLinks[] = "has other links";
inline constexpr char kLinkOfAnotherAccount[] = "link owned by another account";
inline constexpr char kOwnedByAnotherAccount[] = "owned by another account";
inline constexpr char kTargetsOwnFile[] = "one of the target's own files";
inline constexpr char kFileTooLarge[] = "file too large";
inline constexpr char kTimedOut[] = "timed out";

// Whether `error` says the process itself ran short (of descriptors or of
// memory), which says nothing about the file it was opening or reading.
inline bool is_shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

inline SystemFailure rule_failure(int nearest_error, const char* reason) {
    return SystemFailure{Step::kRule, nearest_error, reason};
}

}  // namespace korvel::base
