// The disk a power cut leaves is kept as a model beside the real tree: each
// file (our own number for it, since an inode number comes back for a new
// file once the old one is gone) with its contents at its last flush, and
// each directory with its names at its last flush. A cut makes the real
// tree match the model. What the model itself does goes to the system
// directly, never through the table it stands in.
#include "power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace korvel::testing {

namespace {

// Passes a program's system calls through to real files while keeping track of what a disk would
// hold, then rolls the tree back to that. A call enters through a static function of CutCalls,
// asks refusal() whether a rule or the cut stops it, reaches the system if not, and is recorded
// when it changes or flushes something. Creations and successful flushes then update the maps that
// list(), born() and flushed() keep, and cut() reads those maps to rebuild the tree. The table
// holds plain function pointers with no room for an object, so this pointer is how they find the
// PowerCut, and it must be set before any of them runs.
PowerCut* active = nullptr;

struct CallName {
    Call call;
    const char* name;
};

// Looked up by value, so the order of rows does not matter, but a Call without a row is printed as
// "?" in the history.
constexpr CallName kCallNames[] = {
    {Call::kOpen, "open"},           {Call::kOpenat, "openat"},
    {Call::kClose, "close"},         {Call::kStat, "stat"},
    {Call::kFstat, "fstat"},         {Call::kFstatat, "fstatat"},
    {Call::kStatx, "statx"},         {Call::kFstatfs, "fstatfs"},
    {Call::kAccess, "access"},       {Call::kFaccessat, "faccessat"},
    {Call::kReadlink, "readlink"},   {Call::kReadlinkat, "readlinkat"},
    {Call::kRead, "read"},           {Call::kWrite, "write"},
    {Call::kPwrite, "pwrite"},       {Call::kFtruncate, "ftruncate"},
    {Call::kRenameat, "renameat"},   {Call::kRenameat2, "renameat2"},
    {Call::kLinkat, "linkat"},       {Call::kUnlinkat, "unlinkat"},
    {Call::kFsync, "fsync"},         {Call::kFdatasync, "fdatasync"},
    {Call::kSyncfs, "syncfs"},       {Call::kFchmod, "fchmod"},
    {Call::kFchown, "fchown"},       {Call::kFlock, "flock"},
    {Call::kFcntl, "fcntl"},         {Call::kDup2, "dup2"},
    {Call::kPoll, "poll"},
    {Call::kFdopendir, "fdopendir"}, {Call::kReaddir, "readdir"},
    {Call::kClosedir, "closedir"},
};

// Permissions with the set-user, set-group and sticky bits; the file type is masked off, so
// 0100644 becomes 0644 and can be compared with and given to chmod.
constexpr mode_t kModeBits = 07777;

// Fails the way the system call would: errno set, and null from calls that return a pointer
// (fdopendir, readdir), -1 from the rest. For readdir the errno matters, as null alone also means
// the end of the listing.
template <typename Result>
Result refused_with(int error) {
    errno = error;
    if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
    } else {
        return Result(-1);
    }
}

std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where the descriptor's file stands, as /proc names it.
std::string path_of(int fd) {
    // readlink writes no terminating zero, so the string is built from the length it returns.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(proc_name(fd).c_str(), target, sizeof target);
    if (n < 0) return "fd " + std::to_string(fd);
    return std::string(target, static_cast<std::size_t>(n));
}

// The root's own path is "", so its names carry no leading slash: "" and "a" give "a", while "a"
// and "b" give "a/b".
std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// A file's contents and mode, read through `path` opened with `flags`.
std::optional<std::pair<std::string, mode_t>> contents_and_mode(const std::string& path,
                                                                int flags) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO. The new
    // descriptor has its own offset, so the one the watched program is using does not move.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string contents;
    char piece[65536];
    ssize_t n = 0;
    while (::fstat(fd, &st) == 0 && (n = ::read(fd, piece, sizeof piece)) > 0) {
        contents.append(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Null means it could not be read; an empty file gives an empty string with its mode instead.
    if (n < 0) return std::nullopt;
    return std::pair{contents, st.st_mode & kModeBits};
}

void write_whole(const std::string& path, const std::string& contents) {
    // There is no O_CREAT, so the file must already stand. Truncating comes first, which is all
    // that empty contents need.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("power cut: cannot rewrite " + path);
    std::size_t done = 0;
    // A write may take less than it was given, so it goes on from where the last one stopped; an
    // error ends the loop with done short, and the check after the close turns that into an
    // exception.
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != contents.size()) throw std::runtime_error("power cut: cannot rewrite " + path);
}

std::string renameat2_flags(unsigned int flags) {
    // The whole value is compared, not single bits, so a combination of flags is shown as its
    // number.
    if (flags == RENAME_EXCHANGE) return " (exchange)";
    if (flags == RENAME_NOREPLACE) return " (no replace)";
    return flags == 0 ? "" : " (flags " + std::to_string(flags) + ")";
}

}  // namespace

const char* call_name(Call call) {
    for (const CallName& row : kCallNames) {
        if (row.call == call) return row.name;
    }
    return "?";
}

// The table the power cut puts in: each call asks the active power cut
// whether it may reach the system, and a change is recorded once made.
struct CutCalls {
    static int refusal(Call call) { return active->refusal(call); }

    // A call that changes nothing on the disk: passed on, unless refused.
    template <Call kCall, auto kMember, typename Function>
    struct Passed;
    template <Call kCall, auto kMember, typename Result, typename... Args>
    struct Passed<kCall, kMember, Result(Args...)> {
        // Refusal is asked before the system, so a refused call has no effect. These calls fail
        // once the power is out as well, but never become events, so they do not move the point
        // set by cut_after().
        static Result call(Args... args) {
            if (const int error = refusal(kCall)) return refused_with<Result>(error);
            return (base::sys::kSystemCalls.*kMember)(args...);
        }
    };
    // Takes the signature out of a pointer to a member of Calls, so that Passed gets a static
    // function of exactly the type that member holds, without writing each signature again.
    template <typename Member>
    struct FunctionOf;
    template <typename Result, typename... Args>
    struct FunctionOf<Result (*base::sys::Calls::*)(Args...)> {
        using type = Result(Args...);
    };
    template <Call kCall, auto kMember>
    static constexpr auto passed =
        &Passed<kCall, kMember, typename FunctionOf<decltype(kMember)>::type>::call;

    // A call that changes or flushes something: refused (a failure the disk
    // gives is an event too, the power being out is not), or made, and
    // recorded either way.
    template <typename Made>
    static auto change(Call call, std::string what, Made made) -> decltype(made()) {
        using Result = decltype(made());
        // The caller has already built `what`, because names must be read before the call: after
        // an unlink or a rename they would no longer be the ones the call was given.
        if (const int error = refusal(call)) {
            if (!active->power_is_out()) active->record(call, std::move(what), error);
            return refused_with<Result>(error);
        }
        const Result result = made();
        // errno is taken at once and put back after recording, since building the event may
        // allocate and disturb it, and the watched program must see the system's own error.
        const int error = result < 0 ? errno : 0;
        active->record(call, std::move(what), error);
        errno = error;
        return result;
    }

    static int opened(Call call, int dir, const char* path, int flags, mode_t mode) {
        // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; testing for a
        // non-zero result would take a plain open of a directory for an unnamed file.
        const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        struct stat st {};
        // Must be looked up before the open, as afterwards a file just created looks the same as
        // one that was there. It follows a final link only if the open would.
        const bool existed =
            !unnamed && ::fstatat(dir, path, &st, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0;
        const bool creates = unnamed || (!existed && (flags & O_CREAT) != 0);
        const bool truncates =
            existed && (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
        const auto open = [&] { return ::openat(dir, path, flags, mode); };
        // An open that leaves the disk as it was is no event. Either branch asks refusal exactly
        // once, directly or in change(), which keeps the count behind fail_nth right.
        if (!creates && !truncates) {
            if (const int error = refusal(call)) return refused_with<int>(error);
            return open();
        }
        const std::string what = std::string(call_name(call)) + " " + active->name_at(dir, path) +
                                 (unnamed ? " (unnamed)" : creates ? " (creates)" : " (truncates)");
        const int fd = change(call, what, open);
        // Only a creation gets a new number. A truncated file keeps its number and its kept
        // contents, so a cut before its next flush brings the old contents back.
        if (fd >= 0 && creates) active->born(fd);
        return fd;
    }

    static int open(const char* path, int flags, mode_t mode) {
        return opened(Call::kOpen, AT_FDCWD, path, flags, mode);
    }
    static int openat(int dir, const char* path, int flags, mode_t mode) {
        return opened(Call::kOpenat, dir, path, flags, mode);
    }

    // The descriptor is freed whatever is said, as Linux frees it even when
    // close fails; with the power out it says it was closed.
    template <typename Closed>
    static int freed(Call call, Closed closed) {
        // Asked first so that the call is counted, but the descriptor is closed whatever the
        // answer. With a rule for EIO, close() returns -1 with EIO and the number is free for
        // reuse all the same.
        const int error = refusal(call);
        const int result = closed();
        if (error == 0) return result;
        if (active->power_is_out()) return 0;
        return refused_with<int>(error);
    }
    static int close(int fd) {
        return freed(Call::kClose, [&] { return ::close(fd); });
    }
    static int closedir(DIR* listing) {
        return freed(Call::kClosedir, [&] { return ::closedir(listing); });
    }

    // The event gives the size asked for, not the size written; a short write counts as done.
    static ssize_t write(int fd, const void* data, size_t size) {
        return change(Call::kWrite,
                      "write " + active->name_of(fd) + " " + std::to_string(size) + " bytes",
                      [&] { return ::write(fd, data, size); });
    }
    static ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
        return change(Call::kPwrite,
                      "pwrite " + active->name_of(fd) + " " + std::to_string(size) +
                          " bytes at " + std::to_string(offset),
                      [&] { return ::pwrite(fd, data, size, offset); });
    }
    static int ftruncate(int fd, off_t size) {
        return change(Call::kFtruncate,
                      "ftruncate " + active->name_of(fd) + " to " + std::to_string(size),
                      [&] { return ::ftruncate(fd, size); });
    }
    // The model is not touched here: the new name is kept only when the directory it is in is
    // flushed, so until then a cut undoes the rename.
    static int renameat(int from_dir, const char* from, int to_dir, const char* to) {
        return change(Call::kRenameat,
                      "renameat " + active->name_at(from_dir, from) + " -> " +
                          active->name_at(to_dir, to),
                      [&] { return ::renameat(from_dir, from, to_dir, to); });
    }
    static int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
        return change(Call::kRenameat2,
                      "renameat2 " + active->name_at(from_dir, from) + " -> " +
                          active->name_at(to_dir, to) + renameat2_flags(flags),
                      [&] { return ::renameat2(from_dir, from, to_dir, to, flags); });
    }
    static int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
        return change(Call::kLinkat,
                      "linkat " + active->name_at(from_dir, from) + " -> " +
                          active->name_at(to_dir, to),
                      [&] { return ::linkat(from_dir, from, to_dir, to, flags); });
    }
    static int unlinkat(int dir, const char* path, int flags) {
        return change(Call::kUnlinkat, "unlinkat " + active->name_at(dir, path),
                      [&] { return ::unlinkat(dir, path, flags); });
    }
    static int fchmod(int fd, mode_t mode) {
        // Sixteen bytes are enough: a 32-bit value has at most 11 octal digits, plus the
        // terminating zero.
        char octal[16];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        return change(Call::kFchmod, "fchmod " + active->name_of(fd) + " " + octal,
                      [&] { return ::fchmod(fd, mode); });
    }
    // An id of -1, which leaves that owner or group alone, shows as 4294967295 because the types
    // are unsigned.
    static int fchown(int fd, uid_t owner, gid_t group) {
        return change(Call::kFchown,
                      "fchown " + active->name_of(fd) + " " + std::to_string(owner) + ":" +
                          std::to_string(group),
                      [&] { return ::fchown(fd, owner, group); });
    }

    template <typename Flush>
    static int flush(Call call, int fd, Flush made) {
        // The model moves on only after a flush that succeeded. One that failed or was refused
        // leaves the earlier state in place, and that is what a cut then restores.
        const int result = change(call, std::string(call_name(call)) + " " + active->name_of(fd),
                                  [&] { return made(fd); });
        if (result == 0) {
            // Updating the model makes system calls of its own, which must not leave their errno
            // to the caller.
            const int saved = errno;
            if (call == Call::kSyncfs) {
                active->flushed_file_system(fd);
            } else {
                active->flushed(fd);
            }
            errno = saved;
        }
        return result;
    }
    static int fsync(int fd) { return flush(Call::kFsync, fd, ::fsync); }
    static int fdatasync(int fd) { return flush(Call::kFdatasync, fd, ::fdatasync); }
    static int syncfs(int fd) { return flush(Call::kSyncfs, fd, ::syncfs); }

    static base::sys::Calls table() {
        using base::sys::Calls;
        // Designated initialisers have to follow the order in which Calls declares its members, so
        // a new call goes in at its place there.
        return Calls{
            .open = open,
            .openat = openat,
            .close = close,
            .stat = passed<Call::kStat, &Calls::stat>,
            .fstat = passed<Call::kFstat, &Calls::fstat>,
            .fstatat = passed<Call::kFstatat, &Calls::fstatat>,
            .statx = passed<Call::kStatx, &Calls::statx>,
            .fstatfs = passed<Call::kFstatfs, &Calls::fstatfs>,
            .access = passed<Call::kAccess, &Calls::access>,
            .faccessat = passed<Call::kFaccessat, &Calls::faccessat>,
            .readlink = passed<Call::kReadlink, &Calls::readlink>,
            .readlinkat = passed<Call::kReadlinkat, &Calls::readlinkat>,
            .read = passed<Call::kRead, &Calls::read>,
            .write = write,
            .pwrite = pwrite,
            .ftruncate = ftruncate,
            .renameat = renameat,
            .renameat2 = renameat2,
            .linkat = linkat,
            .unlinkat = unlinkat,
            .fsync = fsync,
            .fdatasync = fdatasync,
            .syncfs = syncfs,
            .fchmod = fchmod,
            .fchown = fchown,
            .flock = passed<Call::kFlock, &Calls::flock>,
            .fcntl = passed<Call::kFcntl, &Calls::fcntl>,
            .dup2 = passed<Call::kDup2, &Calls::dup2>,
            .poll = passed<Call::kPoll, &Calls::poll>,
            .fdopendir = passed<Call::kFdopendir, &Calls::fdopendir>,
            .readdir = passed<Call::kReaddir, &Calls::readdir>,
            .closedir = closedir,
        };
    }
};

PowerCut::PowerCut(const std::string& root) : table_(CutCalls::table()) {
    // A constructor that throws never runs the destructor, so the power cut already active stays
    // so.
    if (active != nullptr) throw std::logic_error("power cut: one at a time");
    char resolved[PATH_MAX];
    // Names read through /proc and getcwd come with links resolved; the root must be resolved too,
    // or relative() would not find it at their start.
    if (::realpath(root.c_str(), resolved) == nullptr) {
        throw std::runtime_error("power cut: no directory " + root);
    }
    root_ = resolved;
    everything_flushed();
    // Set last, when the tree has been read in full; the reading goes straight to the system and
    // does not need it.
    active = this;
}

PowerCut::~PowerCut() { active = nullptr; }

// 0 can stand for "every call" because refusal() counts from 1.
void PowerCut::fail_every(Call call, int error) { rules_.push_back(Rule{call, 0, error}); }

void PowerCut::fail_nth(Call call, int nth, int error) {
    rules_.push_back(Rule{call, nth, error});
}

void PowerCut::fail_flushes(int error) {
    for (Call call : {Call::kFsync, Call::kFdatasync, Call::kSyncfs}) fail_every(call, error);
}

void PowerCut::cut_after(std::size_t events) { cut_after_ = events; }

// Counts all events since the power cut began or last cut(), not since cut_after() was called.
// With cut_after(2) two events go through and the next call is refused; with 0 it is out at once.
bool PowerCut::power_is_out() const { return cut_after_ && events_.size() >= *cut_after_; }

std::string PowerCut::history() const {
    std::string lines;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        // Numbered from 1, so that line N is the last event to happen under cut_after(N).
        lines += std::to_string(i + 1) + ". " + events_[i].what;
        if (events_[i].error != 0) lines += std::string(" failed: ") + std::strerror(events_[i].error);
        lines += "\n";
    }
    return lines;
}

int PowerCut::refusal(Call call) {
    // Counted even when the call is then refused. With fail_nth(Call::kWrite, 3, ENOSPC) the third
    // write fails and the fourth goes through. When several rules match, the one added first
    // decides.
    const int nth = ++calls_made_[call];
    if (power_is_out()) return EIO;
    for (const Rule& rule : rules_) {
        if (rule.call == call && (rule.nth == 0 || rule.nth == nth)) return rule.error;
    }
    return 0;
}

void PowerCut::record(Call call, std::string what, int error) {
    events_.push_back(Event{call, std::move(what), error});
}

// A new file, named or not: its name, if it has one, lasts only once its
// directory is flushed, and its contents only once it is.
void PowerCut::born(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    // A fresh number even if the inode is already in live_: the system may reuse the inode of a
    // deleted file, and the old file's contents must remain under the old number to be put back.
    const FileId file = next_file_++;
    live_[Inode{st.st_dev, st.st_ino}] = file;
    // Starts as empty. If a program creates a file, writes "hello" and flushes only the directory,
    // a cut leaves the name with nothing in it.
    kept_[file] = Kept{"", st.st_mode & kModeBits};
}

void PowerCut::flushed(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const Inode inode{st.st_dev, st.st_ino};
    if (S_ISDIR(st.st_mode)) {
        // Only the names are kept. The contents of files already known stay as of their own last
        // flush, since list() reads a file only when it first sees it.
        if (const auto dir = directories_.find(inode); dir != directories_.end()) {
            dir->second.kept = list(dir->second.path);
        }
        return;
    }
    const auto file = live_.find(inode);
    if (!S_ISREG(st.st_mode) || file == live_.end()) return;
    // Through /proc, which opens a file written through a write-only
    // descriptor, or one with no name, for reading.
    if (const auto now = contents_and_mode(proc_name(fd), 0)) {
        kept_[file->second] = Kept{now->first, now->second};
    }
}

void PowerCut::flushed_file_system(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    // list() may add to live_ and kept_ but not to directories_, so this loop is not disturbed.
    for (auto& [inode, dir] : directories_) {
        if (dir.device != st.st_dev) continue;
        dir.kept = list(dir.path);
        for (const auto& [name, entry] : dir.kept) {
            if (entry.kind != Kind::kFile) continue;
            // Each file has to be read again, as list() does not refresh one it already knows. One
            // that cannot be read keeps its earlier state.
            if (const auto now = contents_and_mode(full(joined(dir.path, name)), O_NOFOLLOW)) {
                kept_[entry.file] = Kept{now->first, now->second};
            }
        }
    }
}

// Works in three passes over the whole tree, and the order matters: surviving files must all be in
// `placed` before missing names are put back, so they can be linked to, and contents are written
// last, once every kept file has a path. Take "a" replaced by renaming "a.tmp" over it, directory
// not flushed: the name "a" now has another file number, so it is unlinked, made again empty, and
// filled with the old file's contents.
void PowerCut::cut() {
    std::map<FileId, std::string> placed;  // where each kept file stands now
    // The names their directories had not kept go.
    for (auto& [inode, dir] : directories_) {
        for (const auto& [name, now] : list(dir.path)) {
            if (now.kind == Kind::kDirectory || now.kind == Kind::kOther) continue;
            const std::string path = full(joined(dir.path, name));
            const auto kept = dir.kept.find(name);
            // The same name is not enough: it must be the same file by number, or a link with the
            // same target.
            const bool stays = kept != dir.kept.end() && kept->second.kind == now.kind &&
                               (now.kind == Kind::kFile ? kept->second.file == now.file
                                                        : kept->second.link == now.link);
            if (!stays) {
                ::unlink(path.c_str());
            } else if (now.kind == Kind::kFile) {
                // emplace keeps the first path found. Other names of the same file share its
                // inode, so restoring through one path serves them all.
                placed.emplace(now.file, path);
            }
        }
    }
    // The names they kept come back, a file with several as one file.
    for (auto& [inode, dir] : directories_) {
        for (const auto& [name, kept] : dir.kept) {
            const std::string path = full(joined(dir.path, name));
            struct stat st {};
            // Still there after the first pass, or a directory. lstat does not follow, so a link
            // whose target is missing counts as present.
            if (::lstat(path.c_str(), &st) == 0) continue;
            if (kept.kind == Kind::kLink && ::symlink(kept.link.c_str(), path.c_str()) != 0) {
                throw std::runtime_error("power cut: cannot put back the link " + path);
            }
            if (kept.kind == Kind::kFile) {
                // If a file had the names "a" and "b" and both are gone, "a" is created and "b"
                // linked to it, so they are one file again.
                if (const auto other = placed.find(kept.file); other != placed.end()) {
                    if (::link(other->second.c_str(), path.c_str()) != 0) {
                        throw std::runtime_error("power cut: cannot put back " + path);
                    }
                    continue;
                }
                // Empty and open only to its owner for now; the last pass sets the contents and
                // the mode.
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0) throw std::runtime_error("power cut: cannot put back " + path);
                ::close(fd);
                placed.emplace(kept.file, path);
            }
        }
    }
    // Each file as it was at its last flush.
    for (const auto& [file, path] : placed) {
        const Kept& kept = kept_[file];
        const auto now = contents_and_mode(path, O_NOFOLLOW);
        // Files that already match are left untouched; one that could not be read is rewritten as
        // well.
        if (!now || now->first != kept.contents) write_whole(path, kept.contents);
        if (!now || now->second != kept.mode) ::chmod(path.c_str(), kept.mode);
    }
    // Rules and call counts are not reset, so a fail_every() still holds after the cut and a
    // fail_nth() goes on counting from before it.
    events_.clear();
    cut_after_.reset();
    everything_flushed();
}

// Forgets the model and reads the tree afresh. next_file_ runs on, so numbers are not used twice.
void PowerCut::everything_flushed() {
    directories_.clear();
    live_.clear();
    kept_.clear();
    watch_directory("");
}

void PowerCut::watch_directory(const std::string& path) {
    struct stat st {};
    if (::lstat(full(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // The reference stays good through the recursion below, since inserting into a std::map does
    // not move its other elements.
    Directory& dir = directories_[Inode{st.st_dev, st.st_ino}];
    dir.path = path;
    dir.device = st.st_dev;
    dir.kept = list(path);
    for (const auto& [name, entry] : dir.kept) {
        if (entry.kind == Kind::kDirectory) watch_directory(joined(path, name));
    }
}

// A directory's names as they stand; a file not seen before (one the test
// made itself) counts as flushed as it is.
PowerCut::Entries PowerCut::list(const std::string& path) {
    Entries entries;
    DIR* listing = ::opendir(full(path).c_str());
    if (listing == nullptr) return entries;
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Gone since the listing read it, or otherwise out of reach: left out.
        if (::fstatat(::dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry entry;
        if (S_ISREG(st.st_mode)) {
            entry.kind = Kind::kFile;
            entry.file = file_of(Inode{st.st_dev, st.st_ino}, full(joined(path, name)));
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = Kind::kLink;
            // Room for the longest target; cut to the length read below, as readlinkat adds no
            // terminating zero.
            entry.link.resize(PATH_MAX);
            const ssize_t n = ::readlinkat(::dirfd(listing), name.c_str(), entry.link.data(),
                                           entry.link.size());
            entry.link.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = Kind::kDirectory;
        }
        entries.emplace(name, std::move(entry));
    }
    ::closedir(listing);
    return entries;
}

PowerCut::FileId PowerCut::file_of(const Inode& inode, const std::string& path) {
    // Found by inode, so two hard links to one file get the same number.
    if (const auto known = live_.find(inode); known != live_.end()) return known->second;
    const FileId file = next_file_++;
    live_[inode] = file;
    const auto now = contents_and_mode(path, O_NOFOLLOW);
    kept_[file] = now ? Kept{now->first, now->second} : Kept{};
    return file;
}

std::string PowerCut::full(const std::string& path) const {
    return path.empty() ? root_ : root_ + "/" + path;
}

std::string PowerCut::relative(const std::string& full_path) const {
    if (full_path == root_) return ".";
    // The slash is part of the comparison, so that with the root "/tmp/a" the path "/tmp/ab" is
    // not taken to lie under it.
    if (full_path.starts_with(root_ + "/")) return full_path.substr(root_.size() + 1);
    return full_path;
}

std::string PowerCut::name_of(int fd) const { return relative(path_of(fd)); }

std::string PowerCut::name_at(int dir, const char* path) const {
    // An absolute path ignores `dir`, as the system calls do.
    if (path[0] == '/') return relative(path);
    char cwd[PATH_MAX];
    const std::string from = dir != AT_FDCWD ? path_of(dir) : ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    // Joined as text, without resolving ".." or links. With the root "/tmp/t" and a descriptor on
    // "/tmp/t/sub", "x" gives "sub/x".
    return relative(std::string(path) == "." ? from : from + "/" + path);
}

}  // namespace korvel::testing
