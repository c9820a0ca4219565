// Reading a target's billing store, <base>.bill, by the rules its log is
// read by: a link at its name is never followed, only a regular file is
// read, and one that is there but cannot be read is told apart from one
// that is not there, so nothing takes the place of a store out of reach.
// It keeps no state: any thread may read a store, each into its own value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/system_failure.h"
#include "log/billing_store.h"

namespace korvel::log {

// Largest store file read; a store holds some 40 kB at most.
constexpr std::size_t kMaxBillBytes = std::size_t{1} << 20;

struct BillLoad {
    enum Status {
        kMissing,     // no file at the name: the target keeps no store
        kLoaded,
        kDamaged,     // read, but `damaged_line` is missing, unreadable or contradicts the others
        kUnreadable,  // something is there that cannot be read (`failure` says why)
    };
    Status status = kMissing;
    BillStore store;            // kLoaded
    int64_t damaged_line = 0;   // kDamaged
    base::SystemFailure failure;  // kUnreadable
};

// Reads the store `file`, its name walked from the directory `dir`.
BillLoad load_bill(int dir, const std::string& file);

}  // namespace korvel::log
