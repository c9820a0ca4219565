// The store is small, so it is read whole into one string, by the store's
// rules for a reader of a target's files, and parsed in memory.
#include "log/billing_file.h"

#include <cerrno>
#include <optional>

#include "log/billing_text.h"
#include "store/regular_file.h"

namespace korvel::log {

namespace {

BillLoad unreadable(base::SystemFailure failure) {
    BillLoad load;
    load.status = BillLoad::kUnreadable;
    load.failure = std::move(failure);
    return load;
}

}  // namespace

BillLoad load_bill(int dir, const std::string& file) {
    store::RegularFile opened;
    std::optional<base::SystemFailure> failed =
        store::open_regular_file(dir, file, kMaxBillBytes, opened);
    if (failed && failed->error == ENOENT) return BillLoad{};
    if (failed) return unreadable(std::move(*failed));
    std::string text;
    if (std::optional<base::SystemFailure> unread = store::read_rest(opened, text)) {
        return unreadable(std::move(*unread));
    }
    BillParse parsed = parse_bill(text);
    BillLoad load;
    if (parsed.damaged_line != 0) {
        load.status = BillLoad::kDamaged;
        load.damaged_line = parsed.damaged_line;
        return load;
    }
    load.status = BillLoad::kLoaded;
    load.store = std::move(parsed.store);
    return load;
}

}  // namespace korvel::log
