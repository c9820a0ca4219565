// The directory is opened O_PATH, which needs no right on the directory
// itself; the search right a chdir would need is then asked for alone, so
// the same directories are refused as before with the same errno.
#include "store/target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path_walk.h"
#include "base/sys.h"

namespace korvel::store {

namespace sys = base::sys;
using base::locate;
using base::Located;
using base::stat_directory;
using base::UniqueFd;

const TargetFileRow& target_file(TargetFile file) {
    for (const TargetFileRow& row : kTargetFiles) {
        if (row.file == file) return row;
    }
    return kTargetFiles[0];
}

std::string file_name(const Target& target, TargetFile file) {
    return target.base_name + target_file(file).suffix;
}

std::string temporary_name(const Target& target, TargetFile file) {
    const char* suffix = target_file(file).temporary_suffix;
    return target.base_name + (suffix != nullptr ? suffix : "");
}

int open_run_directory(const std::string& directory, UniqueFd& dir) {
    const int fd = sys::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (sys::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        sys::close(fd);
        return error;
    }
    dir.reset(fd);
    return 0;
}

std::optional<TargetIdentity> identify(const Target& target) {
    const Located where = locate(target.dir.fd, target.base_name);
    struct stat st {};
    if (where.failure || !stat_directory(where, st)) return std::nullopt;
    return TargetIdentity{st.st_dev, st.st_ino, where.name};
}

}  // namespace korvel::store
