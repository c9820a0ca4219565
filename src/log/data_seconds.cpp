// The data rows are export.h's, so every export and figure agrees on where
// a history began.
#include "data_seconds.h"

#include "log/export.h"

namespace korvel::log {

std::size_t rows_with_data_seconds(const Log& log) {
    if (log.valid_rows() < 1) return 0;
    const std::size_t with_interval = static_cast<std::size_t>(log.valid_rows()) - 1;
    return std::min(sampled_rows(log), with_interval);
}

}  // namespace korvel::log
