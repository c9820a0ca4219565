// A run's view of its target's billing store: read once, at the first
// command that needs it, and from then on kept as the run last wrote it, so
// every later command sees what the next run will read. Plain values.
#pragma once

#include <cstdint>
#include <string>

#include "base/system_failure.h"
#include "log/billing_store.h"

namespace korvel {

struct RunBilling {
    enum State {
        kNotRead,
        kNone,        // the target keeps no store
        kLoaded,      // `store`, as the file holds it
        kDamaged,     // the file's `damaged_line` is damaged: the updates leave it as it is
        kUnreadable,  // something stands at the name that cannot be read (`failure`)
    };
    State state = kNotRead;
    log::BillStore store;
    int64_t damaged_line = 0;
    base::SystemFailure failure;
};

// Something about the store that an update, B or an export says as a
// warning, and goes on.
struct BillingNotice {
    enum Kind {
        kZoneDiffers,  // the store reckons months in `store_zone`, the run is in `run_zone`
        kDamaged,      // `file`'s `line` is damaged: billing not updated
        kUnreadable,   // `file` cannot be read (`failure`): billing not updated
        kNotWritten,   // `file` could not be written (`failure`): billing not updated
    };
    Kind kind = kZoneDiffers;
    std::string file;
    int64_t line = 0;
    base::SystemFailure failure;
    std::string store_zone, run_zone;
};

// Why B or a billing export could not be carried out; the run stops.
struct BillingError {
    enum Kind {
        kNoStore,          // the target keeps none (the export)
        kDamaged,          // `file`'s `line` is damaged (the export)
        kUnreadable,       // `file` cannot be read (`failure`)
        kZoneNotStorable,  // B: the run's zone is none a store may keep
        kOutOfCalendar,    // B: the first interval, after `time`, lies outside the calendar
        kCannotCreate,     // B: the temporary `file` could not be made (`failure`)
        kCannotWrite,      // B: the new store `file` could not be put in place (`failure`)
    };
    Kind kind = kNoStore;
    std::string file;
    int64_t line = 0;
    int64_t time = 0;
    base::SystemFailure failure;
};

}  // namespace korvel
