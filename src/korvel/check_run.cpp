// Each file is read once, through the loader itself; what stands at a file
// that cannot be read (its owner, a link in its way) is looked at only then.
// A busy lock costs a target at most a second and the whole check at most
// the lock timeout; a target read without its lock is read again after a
// pause when it looks like an update caught between its renames.
#include "korvel/check_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/path_walk.h"
#include "base/saturate.h"
#include "base/sys.h"
#include "korvel/check.h"
#include "korvel/report.h"
#include "log/billing_file.h"
#include "log/load.h"
#include "store/link_in_way.h"
#include "store/lock.h"
#include "store/own_files.h"
#include "store/replace_file.h"

namespace korvel {

namespace {

// The longest one busy target is waited for; the lock timeout bounds them all.
constexpr std::chrono::seconds kLongestWaitPerTarget{1};
// Between the two reads of a target whose lock this account may not open:
// an update's two renames are microseconds apart.
constexpr std::chrono::milliseconds kRereadPause{100};

std::string owner_name(uid_t uid);

// Why a file that cannot be read cannot be, as far as a link tells.
std::optional<LinkFact> link_in_way(int dir, const std::string& file) {
    const std::optional<store::LinkInWay> link = store::link_in_way(dir, file);
    if (!link) return std::nullopt;
    return LinkFact{link->path, owner_name(link->owner), link->trusted,
                    link->leads_to_regular_file};
}

void read_file(log::Log& log, int dir, const std::string& file, FileRead& read) {
    read = FileRead{};
    read.file = file;
    // A missing file loads nothing and must not show the last target's rows.
    log.clear();
    log.set_newest_sample(log::RawSample{});
    read.result = log::load_file_result(log, dir, file, read.notices);
    if (read.result.load == log::FileLoad::kLoaded) read.log = &log;
    if (read.result.load != log::FileLoad::kUnreadable) return;
    struct stat st {};
    read.this_accounts = store::what_stands_at(dir, file, st) && st.st_uid == ::geteuid();
    read.link = link_in_way(dir, file);
}

// One target, its wait taken from `budget`.
TargetCheck check_one(int dir, const std::string& name, std::chrono::nanoseconds& budget,
                      int64_t now, int64_t stale_seconds, CheckScratch& scratch) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Held for the reading alone, not while the line is written.
    const auto wait = std::min<std::chrono::nanoseconds>(kLongestWaitPerTarget, budget);
    const store::ReaderLock lock =
        store::lock_existing(dir, name + store::target_file(store::TargetFile::kLock).suffix, wait);
    budget -= std::min<std::chrono::nanoseconds>(budget, Clock::now() - start);
    TargetRead read = read_target(dir, name, lock, scratch);
    const TargetCheck first = check_target(read, now, stale_seconds);
    if (lock.status != store::ReaderLock::kNotPermitted || first.log.state != FileCheck::kMissing ||
        budget < kRereadPause) {
        return first;
    }
    std::this_thread::sleep_for(kRereadPause);
    budget -= kRereadPause;
    read = read_target(dir, name, lock, scratch);
    const TargetCheck again = check_target(read, now, stale_seconds);
    if (same_files(first, again)) return again;
    read.changed = true;
    return check_target(read, now, stale_seconds);
}

// What listing one directory found: the base names of its .log and .old
// files, in byte order, and its strays.
struct Listing {
    std::vector<std::string> targets;
    std::vector<Stray> strays;
};

// Lists the directory `dir`; `shown` is how the shell reaches it from the
// checked directory ("" or "sub/"). 0, or the errno.
int list_directory(int dir, const std::string& shown, int64_t now, Listing& listing) {
    const int fd = base::sys::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* entries = base::sys::fdopendir(fd);
    if (entries == nullptr) {
        const int error = errno;
        base::sys::close(fd);
        return error;
    }
    errno = 0;
    while (const dirent* entry = base::sys::readdir(entries)) {
        const std::string name = entry->d_name;
        for (const store::TargetFile file : {store::TargetFile::kLog, store::TargetFile::kBackup}) {
            const std::string_view suffix = store::target_file(file).suffix;
            if (!name.ends_with(suffix)) continue;
            // ".log" itself is no target's: its base name is empty.
            const std::string base = name.substr(0, name.size() - suffix.size());
            if (store::is_base_name(base)) listing.targets.push_back(base);
        }
        struct stat st {};
        if (store::is_temporary_name(name) &&
            base::sys::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            listing.strays.push_back(Stray{shown + name, static_cast<int64_t>(st.st_size),
                                           base::sub_sat(now, static_cast<int64_t>(st.st_mtime)),
                                           st.st_uid == ::geteuid(), owner_name(st.st_uid)});
        }
        errno = 0;
    }
    const int error = errno;
    base::sys::closedir(entries);
    if (error != 0) return error;
    // std::string orders by unsigned bytes: byte order.
    std::sort(listing.targets.begin(), listing.targets.end());
    listing.targets.erase(std::unique(listing.targets.begin(), listing.targets.end()),
                          listing.targets.end());
    std::sort(listing.strays.begin(), listing.strays.end(),
              [](const Stray& a, const Stray& b) { return a.file < b.file; });
    return 0;
}

// The strays in the directories of the targets named, each directory
// listed once. A directory that cannot be walked or listed shows none,
// unless the check itself ran short: that ends it with the directory's name.
int list_named_directories(int dir, const std::vector<std::string>& names, int64_t now,
                           std::vector<Stray>& strays, std::string& failed) {
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& name : names) {
        const base::Located where = base::locate(dir, name);
        struct stat st {};
        if (where.failure || !base::stat_directory(where, st)) continue;
        if (std::find(seen.begin(), seen.end(), std::pair{st.st_dev, st.st_ino}) != seen.end()) {
            continue;
        }
        seen.emplace_back(st.st_dev, st.st_ino);
        const std::string shown = name.substr(0, name.rfind('/') + 1);
        Listing listing;
        const int error = list_directory(where.dir.fd, shown, now, listing);
        if (base::is_shortage(error)) {
            failed = shown.empty() ? "." : shown;
            return error;
        }
        strays.insert(strays.end(), listing.strays.begin(), listing.strays.end());
    }
    return 0;
}

}  // namespace

TargetRead read_target(int dir, const std::string& name, const store::ReaderLock& lock,
                       CheckScratch& scratch) {
    TargetRead read;
    read.target = name;
    read.lock = lock.status;
    read.lock_error = lock.error;
    if (lock.status == store::ReaderLock::kBusy || lock.status == store::ReaderLock::kFailed) {
        return read;
    }
    read_file(scratch.log, dir, name + store::target_file(store::TargetFile::kLog).suffix,
              read.log);
    read_file(scratch.backup, dir, name + store::target_file(store::TargetFile::kBackup).suffix,
              read.backup);
    read.bill_file = name + store::target_file(store::TargetFile::kBill).suffix;
    read.bill = log::load_bill(dir, read.bill_file);
    struct stat st {};
    read.bill_this_accounts = read.bill.status == log::BillLoad::kUnreadable &&
                              store::what_stands_at(dir, read.bill_file, st) &&
                              st.st_uid == ::geteuid();
    return read;
}

int run_check(RunContext& c, const std::vector<std::string>& words) {
    const std::string program = words.empty() ? std::string("korvel") : words[0];
    const std::optional<CheckRequest> request = parse_check(words, 2);
    if (!request) return report_usage(c, program);
    for (const std::string& name : request->names) {
        if (!store::is_base_name(name)) return report_not_a_base_name(c, name);
    }
    // The same directory value a run has: opened, never entered.
    base::UniqueFd directory;
    if (const int error = store::open_run_directory(request->directory, directory)) {
        return base::is_shortage(error)
                   ? report_unreadable_directory(c, program, request->directory, error)
                   : report_chdir_failure(c, request->directory);
    }
    const int dir = directory.fd;
    const int64_t now = c.clock();
    std::vector<std::string> names = request->names;
    std::vector<Stray> strays;
    if (names.empty()) {
        Listing listing;
        if (const int error = list_directory(dir, "", now, listing)) {
            return report_unreadable_directory(c, program, request->directory, error);
        }
        names = std::move(listing.targets);
        strays = std::move(listing.strays);
    }

    std::chrono::nanoseconds budget = c.lock_timeout;
    CheckScratch scratch;
    Health worst = Health::kOk;
    for (const std::string& name : names) {
        const TargetCheck t = check_one(dir, name, budget, now, request->stale_seconds, scratch);
        worst = std::max(worst, t.state);
        report_check_target(c, t, request->json);
    }
    if (!request->names.empty()) {
        std::string failed;
        if (const int error = list_named_directories(dir, names, now, strays, failed)) {
            report_unreadable_directory(c, program, failed, error);
            worst = Health::kUnchecked;
        }
    }
    for (const Stray& stray : strays) {
        const StrayCheck s = check_stray(stray);
        worst = std::max(worst, s.state);
        report_check_stray(c, s, request->json);
    }
    return report_check_finished(c, program, worst);
}

namespace {

// The account's name from the local account database, else "uid N". The
// file is read directly: a static binary has no name service to ask.
std::string owner_name(uid_t uid) {
    const std::string number = std::to_string(uid);
    std::string found = "uid " + number;
    FILE* accounts = std::fopen("/etc/passwd", "re");
    if (accounts == nullptr) return found;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, accounts) > 0) {
        const std::string entry = line;
        const std::size_t name_end = entry.find(':');
        const std::size_t uid_start = entry.find(':', name_end + 1);
        if (name_end == std::string::npos || uid_start == std::string::npos) continue;
        const std::size_t uid_end = entry.find(':', uid_start + 1);
        if (entry.compare(uid_start + 1, uid_end - uid_start - 1, number) == 0) {
            found = entry.substr(0, name_end);
            break;
        }
    }
    std::free(line);
    std::fclose(accounts);
    return found;
}

}  // namespace

}  // namespace korvel
