// O_NONBLOCK and O_NOFOLLOW at the open, fstat before any read: what is no
// regular file, or was planted by another account, is never read at all,
// and a file too large to be ours is refused before storage is taken for it.
#include "store/regular_file.h"

#include <fcntl.h>

#include <cerrno>

#include "base/path_walk.h"
#include "base/sys.h"
#include "store/planted_file.h"

namespace korvel::store {

namespace sys = base::sys;
using base::Step;
using base::SystemFailure;

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
// A file read in one piece grows its storage from its size at the open, one
// byte more, so that a short read shows the end.
constexpr std::size_t kEndByte = 1;

SystemFailure too_large() { return base::rule_failure(EFBIG, base::kFileTooLarge); }

}  // namespace

std::optional<SystemFailure> open_regular_file(int start, const std::string& path,
                                               std::size_t most_bytes, RegularFile& file) {
    file = RegularFile{};
    file.most_bytes = most_bytes;
    const base::Located where = base::locate(start, path);
    if (where.failure) return where.failure;
    base::UniqueFd fd(sys::openat(where.dir.fd, where.name.c_str(), kReadFlags));
    if (fd.fd < 0) return SystemFailure{Step::kOpen, errno, ""};
    if (sys::fstat(fd.fd, &file.st) != 0) return SystemFailure{Step::kStat, errno, ""};
    if (!S_ISREG(file.st.st_mode)) return base::rule_failure(EINVAL, base::kNotRegularFile);
    if (std::optional<SystemFailure> planted = planted_refusal(where.dir.fd, file.st)) {
        return planted;
    }
    if (file.st.st_size > 0 && static_cast<std::size_t>(file.st.st_size) > most_bytes) {
        return too_large();
    }
    file.fd = std::move(fd);
    return std::nullopt;
}

std::optional<SystemFailure> read_some(RegularFile& file, char* into, std::size_t room,
                                       std::size_t& got) {
    ssize_t n;
    do {
        n = sys::read(file.fd.fd, into, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return SystemFailure{Step::kRead, errno, ""};
    got = static_cast<std::size_t>(n);
    file.read_so_far += got;
    if (file.read_so_far > file.most_bytes) return too_large();
    return std::nullopt;
}

std::optional<SystemFailure> read_rest(RegularFile& file, std::string& text) {
    std::size_t size = text.size();
    const std::size_t expected =
        file.st.st_size > 0 ? static_cast<std::size_t>(file.st.st_size) : 0;
    text.resize(size + expected + kEndByte);
    for (;;) {
        if (size == text.size()) text.resize(text.size() * 2);
        std::size_t got = 0;
        if (std::optional<SystemFailure> failed =
                read_some(file, text.data() + size, text.size() - size, got)) {
            return failed;
        }
        if (got == 0) break;
        size += got;
    }
    text.resize(size);
    return std::nullopt;
}

}  // namespace korvel::store
