// A power cut in process, on real files: a table of system calls that
// passes each call on to the system, records every write, rename, link,
// unlink and flush, and on cut() puts back what a disk keeps when the power
// goes: each file's contents at its last fsync or fdatasync, each
// directory's names at its own last fsync (so its later creations, renames,
// links and unlinks are undone), everything of a file system at its last
// syncfs. It can also fail chosen calls, and stop the disk after the Nth
// change, so a test can cut at every step of a sequence.
// One power cut at a time in a process, used from one thread: the runs it
// watches make their calls from the thread that made it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replaced_calls.h"

namespace korvel::testing {

// The calls of base::sys::Calls, in its order, to name the ones to fail.
enum class Call {
    kOpen, kOpenat, kClose,
    kStat, kFstat, kFstatat, kStatx, kFstatfs, kAccess, kFaccessat, kReadlink, kReadlinkat,
    kRead, kWrite, kPwrite, kFtruncate,
    kRenameat, kRenameat2, kLinkat, kUnlinkat,
    kFsync, kFdatasync, kSyncfs,
    kFchmod, kFchown,
    kFlock, kFcntl, kDup2, kPoll,
    kFdopendir, kReaddir, kClosedir,
};

const char* call_name(Call call);

// One call that changed or flushed something (an open that creates or
// truncates, a write, a truncation, a rename, a link, an unlink, a flush, a
// change of mode or owner), as the disk saw it: `error` 0 when it was done.
struct Event {
    Call call;
    std::string what;  // the call and its names, relative to the root
    int error;
};

class PowerCut {
public:
    // Everything under `root` (a directory tree the test made first, whose
    // directories stay while the cut watches) counts as flushed as it is
    // now. The table is the power cut's from here until it goes.
    explicit PowerCut(const std::string& root);
    ~PowerCut();
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    // Every call of `call` from now on fails with `error`, and reaches
    // nothing.
    void fail_every(Call call, int error);
    // The `nth` call of `call` (1 the first, counted since the power cut
    // began) fails with `error`, and reaches nothing.
    void fail_nth(Call call, int nth, int error);
    // Every fsync, fdatasync and syncfs fails with `error`.
    void fail_flushes(int error);

    // The power goes right after the `events`th event (0: before the
    // first): every later call fails with EIO and reaches nothing, but a
    // close, which frees the descriptor and says it did.
    void cut_after(std::size_t events);
    bool power_is_out() const;

    const std::vector<Event>& events() const { return events_; }
    // The events, one a line, for a failed expectation's message.
    std::string history() const;

    // The power comes back: the tree under the root is what the disk had
    // kept (files and links; a FIFO or a device stays as it stands, and an
    // owner is not put back). From then on it all counts as flushed, the
    // power is on, and the events start again from none.
    void cut();

private:
    friend struct CutCalls;  // the table's calls, which alone use what follows

    int refusal(Call call);
    void record(Call call, std::string what, int error);
    void born(int fd);
    void flushed(int fd);
    void flushed_file_system(int fd);
    std::string name_of(int fd) const;
    std::string name_at(int dir, const char* path) const;

    using Inode = std::pair<dev_t, ino_t>;
    using FileId = std::uint64_t;
    enum class Kind { kFile, kLink, kDirectory, kOther };
    struct Entry {
        Kind kind = Kind::kOther;
        FileId file = 0;   // a file's
        std::string link;  // a link's target
    };
    using Entries = std::map<std::string, Entry>;
    struct Kept {
        std::string contents;
        mode_t mode = 0600;
    };
    struct Directory {
        std::string path;  // relative to the root, "" for the root itself
        dev_t device = 0;
        Entries kept;      // its names as they were at its last flush
    };
    struct Rule {
        Call call;
        int nth;  // 0: every call
        int error;
    };

    void everything_flushed();
    void watch_directory(const std::string& path);
    Entries list(const std::string& path);
    FileId file_of(const Inode& inode, const std::string& path);
    std::string full(const std::string& path) const;
    std::string relative(const std::string& full_path) const;

    std::string root_;
    ReplacedCalls table_;
    std::map<Inode, Directory> directories_;
    std::map<Inode, FileId> live_;   // the files whose names or descriptors are watched
    std::map<FileId, Kept> kept_;    // each file as it was at its last flush
    FileId next_file_ = 1;
    std::vector<Event> events_;
    std::optional<std::size_t> cut_after_;
    std::vector<Rule> rules_;
    std::map<Call, int> calls_made_;
};

}  // namespace korvel::testing
