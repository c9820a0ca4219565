// The store is small, so it is read whole into one string and parsed in
// memory; O_NONBLOCK keeps a FIFO at its name from holding the run, and
// fstat comes before any read: what is no regular file, or was planted by
// another account, is not read at all.
#include "log/billing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/sys.h"
#include "base/unique_fd.h"
#include "log/billing_text.h"
#include "store/planted_file.h"

namespace korvel::log {

namespace {

BillLoad unreadable(base::SystemFailure failure) {
    BillLoad load;
    load.status = BillLoad::kUnreadable;
    load.failure = std::move(failure);
    return load;
}

// The whole of the regular file `fd` (its fstat `st`), or why not.
std::optional<base::SystemFailure> read_whole(int fd, const struct stat& st, std::string& text) {
    const auto too_large = [] { return base::rule_failure(EFBIG, base::kFileTooLarge); };
    if (st.st_size > kMaxBillBytes) return too_large();
    // One byte more than its size, so that a short read shows the end.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == text.size()) {
            if (text.size() > static_cast<std::size_t>(kMaxBillBytes)) return too_large();
            text.resize(text.size() * 2);
        }
        const ssize_t got = base::sys::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return base::SystemFailure{base::Step::kRead, errno, ""};
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    return std::nullopt;
}

}  // namespace

BillLoad load_bill(int dir, const std::string& file) {
    base::SystemFailure failed;
    struct stat st {};
    const base::UniqueFd fd(
        store::open_regular_file(dir, file, O_RDONLY | O_NONBLOCK | O_CLOEXEC, st, failed));
    if (fd.fd < 0 && failed.error == ENOENT) return BillLoad{};
    if (fd.fd < 0) return unreadable(std::move(failed));
    std::string text;
    if (std::optional<base::SystemFailure> unread = read_whole(fd.fd, st, text)) {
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
