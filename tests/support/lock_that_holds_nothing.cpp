// Linked into a build of the tool for the tests alone (korvel_without_lock,
// never installed): before main runs, the table's flock is one that says
// the lock was taken and holds nothing, so every run goes on as if it held
// its target's lock while others run at the same time. The concurrency
// test runs it to show the race the lock prevents.
#include "base/sys.h"

namespace {

int holds_nothing(int, int) { return 0; }

// The table is constant-initialised, so it is there to be changed before
// any dynamic initialiser of the program runs, this one included.
const bool installed = (korvel::base::sys::calls.flock = holds_nothing, true);

}  // namespace
