// The oldest rows decide: a cut log has lost its oldest rows, which the
// backup still holds. Reading the backup is what this costs an update, and
// only an update of a log that may be cut pays it.
#include "log/cut_log.h"

#include <optional>
#include <vector>

#include "log/layout.h"
#include "log/load_notice.h"

namespace korvel::log {

namespace {

// The time of the oldest row `log` holds whole, if it holds any.
std::optional<int64_t> oldest_whole_row(const Log& log, const FileResult& read) {
    int rows = read.holds_history ? log.valid_rows() : 0;
    if (read.ends_mid_line && rows > 0) --rows;
    if (rows <= 0) return std::nullopt;
    return log.row(static_cast<std::size_t>(rows - 1)).time;
}

}  // namespace

bool may_be_cut_short(const Log& log, const FileResult& read) {
    return read.load == FileLoad::kLoaded && (read.ends_mid_line || !has_update_extent(log));
}

bool holds_older_history(const Log& backup, const Log& log, const FileResult& read) {
    if (!has_update_layout(backup)) return false;
    const int64_t backup_oldest = backup.row(static_cast<std::size_t>(backup.valid_rows() - 1)).time;
    const std::optional<int64_t> log_oldest = oldest_whole_row(log, read);
    return !log_oldest || backup_oldest < *log_oldest;
}

bool backup_holds_older_history(const store::Target& target, const Log& log,
                                const FileResult& read) {
    if (!may_be_cut_short(log, read)) return false;
    Log backup;
    std::vector<LoadNotice> notices;
    const std::string file = store::file_name(target, store::TargetFile::kBackup);
    if (load_file(backup, target.dir.fd, file, notices) != FileLoad::kLoaded) return false;
    return holds_older_history(backup, log, read);
}

}  // namespace korvel::log
