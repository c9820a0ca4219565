// Putting a new file at a name while the file it replaces takes a second
// name, as a log and its backup do, without either name ever being free:
// another account that may add names to the directory finds no instant to
// take one, and a reader or a crash meets a whole file at each name. Three
// ways, each tried where the file system refuses the one before: the two
// files exchanged (renameat2 RENAME_EXCHANGE) and the replaced one renamed
// over the second name; the replaced one linked under a fresh name that is
// renamed over the second name, then the new one renamed over the first;
// last, the second name removed and the two renamed in turn, which frees
// each name for an instant. A run killed part way through may leave a
// fresh name that is a second link of the file at the name, which the next
// rotation removes, or, after an exchange, the replaced file at the new
// file's name, where the caller's next new file replaces it. No state is
// kept: any thread may call these, each on its own files.
#pragma once

#include <optional>
#include <string>

#include "base/system_failure.h"

namespace korvel::store {

enum class RotationMethod { kExchange, kLink, kRenames };

// The names in one directory: the new file's, the name it is to take, and
// the name the file it replaces is to take.
struct RotationNames {
    std::string fresh, name, backup;
};

// What became of the files. A new file that did not take the name is still
// at its own, and nothing else has changed, but with the link method that
// failed at its last step, whose backup then holds the file at the name.
struct Rotation {
    bool in_place = false;                       // the new file took the name
    std::optional<base::SystemFailure> failure;  // not in place: why
    bool replaced = false;                       // a file stood at the name
    bool had_backup = false;                     // something stood at the backup's name
    bool kept = false;                           // the replaced file stands at the backup's name
    RotationMethod method = RotationMethod::kExchange;  // the way that was taken
};

// Rotates the names in `dir`, trying `first` and the ways after it. What
// stands at the name must be nothing or the run's own regular file, else
// nothing is done; what stands at the backup's name is replaced only when it
// is the run's own regular file (store/planted_file.h), else it is left and
// the replaced file dropped.
Rotation rotate_into_place(int dir, const RotationNames& names,
                           RotationMethod first = RotationMethod::kExchange);

// Renames `fresh` over `name` in `dir`, a name that holds nothing or the
// run's own regular file: anything else there is refused, and left.
std::optional<base::SystemFailure> rename_over(int dir, const std::string& fresh,
                                               const std::string& name);

}  // namespace korvel::store
