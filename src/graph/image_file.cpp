// The temporary name has a fixed length, not the image's name plus a suffix,
// so an image name near the system's limit still works. An image is drawn
// again at the next run, so it is not fsynced; only the log is.
#include "graph/image_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "log/replace_file.h"

namespace korvel::graph {

using log::FileFailure;
using log::write_and_close;
using log::write_new_file;

namespace {

constexpr char kTemporaryPrefix[] = ".korvel-";
constexpr std::size_t kTemporaryRandomChars = 12;
constexpr int kTemporaryTries = 64;  // names taken already are tried again

// Random enough that two runs (or a planted file) rarely meet; a name that
// is taken is simply refused by O_EXCL and another one tried.
std::string temporary_name(const std::string& file) {
    static constexpr char kChars[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    unsigned char bytes[kTemporaryRandomChars];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        auto seed = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    const std::size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    name += kTemporaryPrefix;
    for (unsigned char b : bytes) name.push_back(kChars[b % (sizeof kChars - 1)]);
    return name;
}

// The fallback for a directory the run may not create files in: the image's
// own file, given to this account, is rewritten where it is.
std::optional<ImageFileFailure> write_in_place(const std::string& file, std::string_view data) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ImageFileFailure{ImageFileFailure::kOpen, errno};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return ImageFileFailure{ImageFileFailure::kOpen, error};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ImageFileFailure{ImageFileFailure::kOpen, 0, "not a regular file"};
    }
    const std::optional<int> error = write_and_close(fd, data, /*durable=*/false);
    if (!error) return std::nullopt;
    return ImageFileFailure{ImageFileFailure::kWrite, *error};
}

}  // namespace

std::optional<ImageFileFailure> write_image_file(const std::string& file, std::string_view data) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        const std::string temporary = temporary_name(file);
        const std::optional<FileFailure> failed =
            write_new_file(temporary, data, file, /*durable=*/false);
        if (!failed) {
            if (::rename(temporary.c_str(), file.c_str()) == 0) return std::nullopt;
            const int error = errno;
            ::unlink(temporary.c_str());
            return ImageFileFailure{ImageFileFailure::kOpen, error};
        }
        if (failed->step == FileFailure::kWrite) {
            return ImageFileFailure{ImageFileFailure::kWrite, failed->error};
        }
        if (failed->error == EEXIST) continue;
        struct stat st {};
        const bool not_ours_to_create = failed->error == EACCES || failed->error == EPERM;
        if (not_ours_to_create && ::lstat(file.c_str(), &st) == 0) return write_in_place(file, data);
        return ImageFileFailure{ImageFileFailure::kOpen, failed->error};
    }
    return ImageFileFailure{ImageFileFailure::kOpen, EEXIST};
}

}  // namespace korvel::graph
