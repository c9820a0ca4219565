// Replacing a target's log, and its billing store with it, on a real
// directory: the rotation with its warnings, the write and open failures
// that leave log and backup untouched, the store after the log and only
// when the log took its name, the staged form committed or discarded, and
// names of any length.
#include "store/log_replacement.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "korvel_run.h"
#include "target_here.h"

namespace korvel::store {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::target_here;
using testing::TempDir;
using testing::umask_of_process;
using testing::write_file;

const std::string kPrevious = "1 a b\n";
const std::string kBackup = "0 a b\n";
const std::string kNew = "2 c d\n";

// An outcome in a few words: "replaced", or the failure with the temporary
// file, the step that failed and the error's text, then each rotation
// warning in order.
std::string describe(const ReplaceOutcome& r) {
    std::string s;
    switch (r.status) {
        case ReplaceOutcome::kReplaced: s = "replaced"; break;
        case ReplaceOutcome::kStaged: s = "staged"; break;
        case ReplaceOutcome::kCannotCreate:
            s = "cannot-create " + r.temporary + ": " + base::step_name(r.failure.step) + ": " +
                std::strerror(r.failure.error);
            break;
        case ReplaceOutcome::kCannotWrite:
            s = "cannot-write " + r.temporary + ": " + base::step_name(r.failure.step) + ": " +
                std::strerror(r.failure.error);
            break;
        case ReplaceOutcome::kNotInPlace:
            s = "not-in-place " + r.temporary + ": " + base::step_name(r.failure.step) + ": " +
                base::failure_text(r.failure);
            break;
    }
    for (const RotationWarning& w : r.warnings) {
        s += w.kind == RotationWarning::kCannotRemove ? ", cannot-remove " + w.from
                                                      : ", cannot-rename " + w.from + " -> " + w.to;
    }
    return s;
}

TEST(LogReplacement, RotationWarnsUntilLogAndBackupExist) {
    TempDir dir;
    const std::string base = dir.file("target");
    const std::string log = base + ".log", old = base + ".old", tmp = base + ".tmp";

    // First time: nothing to remove, nothing to rename to the backup.
    EXPECT_EQ(describe(replace_log(target_here(base), "1 first\n", umask_of_process())),
              "replaced, cannot-remove " + old + ", cannot-rename " + log + " -> " + old);
    EXPECT_EQ(read_file(log), "1 first\n");
    EXPECT_FALSE(file_exists(tmp));

    // Second time: still no backup to remove; the log becomes the backup.
    EXPECT_EQ(describe(replace_log(target_here(base), "2 second\n", umask_of_process())),
              "replaced, cannot-remove " + old);
    EXPECT_EQ(read_file(log), "2 second\n");
    EXPECT_EQ(read_file(old), "1 first\n");

    // From then on, silent.
    EXPECT_EQ(describe(replace_log(target_here(base), "3 third\n", umask_of_process())),
              "replaced");
    EXPECT_EQ(read_file(log), "3 third\n");
    EXPECT_EQ(read_file(old), "2 second\n");
    EXPECT_FALSE(file_exists(tmp));
}

// A run killed between its renames leaves only the backup. The next
// replacement must not remove that last copy before its new log is in place.
TEST(LogReplacement, BackupKeptWhileItIsTheOnlyCopy) {
    TempDir dir;
    const std::string base = dir.file("target");
    const std::string log = base + ".log", old = base + ".old";
    write_file(old, "1 only copy\n");
    EXPECT_EQ(describe(replace_log(target_here(base), "2 new\n", umask_of_process())),
              "replaced, cannot-rename " + log + " -> " + old);
    EXPECT_EQ(read_file(log), "2 new\n");
    EXPECT_EQ(read_file(old), "1 only copy\n");
    // And the usual rotation after it.
    EXPECT_EQ(describe(replace_log(target_here(base), "3 next\n", umask_of_process())), "replaced");
    EXPECT_EQ(read_file(old), "2 new\n");
}

// A file-size limit below the text's size, for this process only: the
// write fails with EFBIG (SIGXFSZ ignored, as the binary ignores it).
struct SizeLimit {
    explicit SizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{bytes, saved.rlim_max};
        ok = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~SizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
    }
    rlimit saved{};
    void (*old_handler)(int) = nullptr;
    bool ok = false;
};

TEST(LogReplacement, WriteFailureLeavesLogAndBackupAndNoTemporaryFile) {
    TempDir dir;
    const std::string base = dir.file("target");
    write_file(base + ".log", kPrevious);
    write_file(base + ".old", kBackup);
    ReplaceOutcome r;
    {
        // 65537 bytes against a limit of 4096.
        const SizeLimit limit(4096);
        ASSERT_TRUE(limit.ok);
        r = replace_log(target_here(base), std::string(65536, '9') + "\n", umask_of_process());
    }
    EXPECT_EQ(r.status, ReplaceOutcome::kCannotWrite);
    EXPECT_EQ(r.failure.error, EFBIG);
    EXPECT_EQ(describe(r), "cannot-write " + base + ".tmp: write: File too large");
    EXPECT_EQ(read_file(base + ".log"), kPrevious);
    EXPECT_EQ(read_file(base + ".old"), kBackup);
    EXPECT_FALSE(file_exists(base + ".tmp"));
}

TEST(LogReplacement, CreateFailureNamesTheTemporaryFile) {
    // A directory at the name can be neither removed as a stale file nor
    // created over.
    TempDir dir;
    const std::string base = dir.file("target");
    write_file(base + ".log", kPrevious);
    ASSERT_EQ(::mkdir((base + ".tmp").c_str(), 0755), 0);
    const ReplaceOutcome r = replace_log(target_here(base), kNew, umask_of_process());
    EXPECT_EQ(r.status, ReplaceOutcome::kCannotCreate);
    EXPECT_EQ(r.failure.error, EEXIST);
    EXPECT_EQ(describe(r), "cannot-create " + base + ".tmp: create: File exists");
    EXPECT_EQ(read_file(base + ".log"), kPrevious);
}

TEST(LogReplacement, ALinkAtTheTemporaryNameIsRemovedNotFollowed) {
    TempDir dir;
    const std::string base = dir.file("target");
    write_file(dir.file("victim"), "precious");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), (base + ".tmp").c_str()), 0);
    write_file(base + ".log", kPrevious);
    EXPECT_EQ(describe(replace_log(target_here(base), kNew, umask_of_process())),
              "replaced, cannot-remove " + base + ".old");
    EXPECT_EQ(read_file(dir.file("victim")), "precious");
    EXPECT_EQ(read_file(base + ".log"), kNew);
    EXPECT_EQ(read_file(base + ".old"), kPrevious);
}

// What stands at the log's name must be the run's own regular file (or
// nothing): a new log that cannot take the name is removed again, and the
// log and backup stay as they were.
TEST(LogReplacement, ANewLogThatCannotTakeTheLogsNameIsRemoved) {
    struct Case {
        const char* why;
        void (*arrange)(const std::string& log);
        const char* reason;
    } const cases[] = {
        {"a directory", [](const std::string& log) { ASSERT_EQ(::mkdir(log.c_str(), 0755), 0); },
         "not a regular file"},
        {"a dangling link, never renamed away",
         [](const std::string& log) { ASSERT_EQ(::symlink("nowhere", log.c_str()), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string base = dir.file("target");
        write_file(base + ".old", kBackup);
        c.arrange(base + ".log");
        if (HasFatalFailure()) return;
        EXPECT_EQ(describe(replace_log(target_here(base), kNew, umask_of_process())),
                  "not-in-place " + base + ".tmp: rename: " + c.reason + ", cannot-rename " + base +
                      ".tmp -> " + base + ".log");
        EXPECT_FALSE(file_exists(base + ".tmp"));
        EXPECT_EQ(read_file(base + ".old"), kBackup);
        struct stat st {};
        EXPECT_TRUE(::lstat((base + ".log").c_str(), &st) == 0 && !S_ISREG(st.st_mode));
    }
}

TEST(LogReplacement, EachRotationStepRunsAfterAFailedOne) {
    // A backup that is a non-empty directory can neither be removed nor
    // replaced by the log; the new file still becomes the log.
    TempDir dir;
    const std::string base = dir.file("target");
    const std::string log = base + ".log", old = base + ".old";
    write_file(log, kPrevious);
    ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
    write_file(old + "/keep", "x");
    EXPECT_EQ(describe(replace_log(target_here(base), kNew, umask_of_process())),
              "replaced, cannot-remove " + old + ", cannot-rename " + log + " -> " + old);
    EXPECT_EQ(read_file(log), kNew);
}

TEST(LogReplacement, LongBaseNames) {
    // Far beyond 123 characters: names are not cut.
    TempDir dir;
    const std::string base = dir.file(std::string(200, 'n'));
    EXPECT_EQ(replace_log(target_here(base), kNew, umask_of_process()).status,
              ReplaceOutcome::kReplaced);
    EXPECT_EQ(read_file(base + ".log"), kNew);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(LogReplacement, NewLogKeepsTheModeOfTheLogItReplaces) {
    TempDir dir;
    const std::string base = dir.file("target");
    const mode_t saved = ::umask(022);
    // The first log: 0666 less the umask.
    replace_log(target_here(base), kNew, umask_of_process());
    const mode_t first = mode_of(base + ".log");
    ASSERT_EQ(::chmod((base + ".log").c_str(), 0640), 0);
    // The next one: the mode the operator gave the log.
    replace_log(target_here(base), kNew, umask_of_process());
    const mode_t next = mode_of(base + ".log");
    ::umask(saved);
    EXPECT_EQ(first, 0644u);
    EXPECT_EQ(next, 0640u);
    EXPECT_EQ(mode_of(base + ".old"), 0640u);
}

// The billing store replaced with the log: after it, and only when the log
// took the log's name; a failure of the store's is the store's alone.
TEST(LogReplacement, TheStoreIsReplacedWithTheLogAndOnlyAfterIt) {
    const std::string kOldStore = "korvel-bill 1\nold\n";
    const std::string kNewStore = "korvel-bill 1\nnew\n";
    struct Case {
        const char* why;
        void (*arrange)(const std::string& base);
        std::string log;    // what the log holds after ("": not looked at)
        std::string store;  // and the store
        StoreOutcome::Status status;
        const char* failed_file;  // the suffix of the name a failure names
        base::Step step;
        ReplaceOutcome::Status log_status = ReplaceOutcome::kReplaced;
    } const cases[] = {
        {"both in place", [](const std::string&) {}, kNew, kNewStore, StoreOutcome::kReplaced, "",
         base::Step::kOpen},
        {"a directory at the store's temporary: the log goes on",
         [](const std::string& base) { ASSERT_EQ(::mkdir((base + ".bill.tmp").c_str(), 0755), 0); },
         kNew, kOldStore, StoreOutcome::kNotReplaced, ".bill.tmp", base::Step::kCreate},
        {"a directory at the store: never renamed over, the log goes on",
         [](const std::string& base) {
             ::unlink((base + ".bill").c_str());
             ASSERT_EQ(::mkdir((base + ".bill").c_str(), 0755), 0);
         },
         kNew, "", StoreOutcome::kNotReplaced, ".bill", base::Step::kRename},
        {"the new log cannot take the log's name: the store stays behind it",
         [](const std::string& base) {
             ::unlink((base + ".log").c_str());
             ASSERT_EQ(::mkdir((base + ".log").c_str(), 0755), 0);
         },
         "", kOldStore, StoreOutcome::kLogNotInPlace, "", base::Step::kOpen,
         ReplaceOutcome::kNotInPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string base = dir.file("target");
        write_file(base + ".log", kPrevious);
        write_file(base + ".old", kBackup);
        write_file(base + ".bill", kOldStore);
        c.arrange(base);
        if (HasFatalFailure()) return;
        const ReplaceOutcome r =
            replace_log_and_store(target_here(base), kNew, kNewStore, umask_of_process());
        EXPECT_EQ(r.status, c.log_status);
        EXPECT_EQ(r.store.status, c.status);
        if (c.status == StoreOutcome::kNotReplaced) {
            EXPECT_EQ(r.store.file, base + c.failed_file);
            EXPECT_EQ(r.store.failure.step, c.step);
        }
        if (!c.log.empty()) {
            EXPECT_EQ(read_file(base + ".log"), c.log);
        }
        if (!c.store.empty()) {
            EXPECT_EQ(read_file(base + ".bill"), c.store);
        }
        struct stat st {};
        EXPECT_FALSE(::lstat((base + ".bill.tmp").c_str(), &st) == 0 && S_ISREG(st.st_mode));
    }
}

// Staged, the store waits with the log: nothing is renamed before the
// commit, and a discarded group leaves neither temporary.
TEST(LogReplacement, AStagedStoreIsRenamedAtTheCommitOrDiscarded) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        TempDir dir;
        const std::string base = dir.file("target");
        write_file(base + ".log", kPrevious);
        write_file(base + ".bill", "old store\n");
        const store::Target target = target_here(base);
        StagedLog staged;
        ASSERT_EQ(stage_log(target, kNew, umask_of_process(), staged).status,
                  ReplaceOutcome::kStaged);
        EXPECT_EQ(stage_store(target, staged, "new store\n", umask_of_process()).status,
                  StoreOutcome::kStaged);
        EXPECT_EQ(read_file(base + ".bill.tmp"), "new store\n");
        EXPECT_EQ(read_file(base + ".bill"), "old store\n");
        if (commit) {
            const ReplaceOutcome r = commit_staged_log(staged);
            EXPECT_EQ(r.status, ReplaceOutcome::kReplaced);
            EXPECT_EQ(r.store.status, StoreOutcome::kReplaced);
        } else {
            discard_staged_log(staged);
        }
        EXPECT_EQ(read_file(base + ".log"), commit ? kNew : kPrevious);
        EXPECT_EQ(read_file(base + ".bill"), commit ? "new store\n" : "old store\n");
        EXPECT_FALSE(file_exists(base + ".bill.tmp"));
        EXPECT_FALSE(file_exists(base + ".tmp"));
    }
}

// B's first store, without a log update: staged, flushed and committed
// alone; a failure names its step, and leaves no temporary and no store.
TEST(LogReplacement, AStoreReplacedAloneLeavesNothingWhenItFails) {
    struct Case {
        const char* why;
        const char* directory_at;  // a directory planted at this suffix, or none
        bool replaced;
        base::Step step;
    } const cases[] = {
        {"the first store", nullptr, true, base::Step::kOpen},
        {"a directory at its temporary: never created over", ".bill.tmp", false,
         base::Step::kCreate},
        {"a directory at the store: never renamed over", ".bill", false, base::Step::kRename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string base = dir.file("target");
        write_file(base + ".log", kPrevious);
        if (c.directory_at != nullptr) {
            ASSERT_EQ(::mkdir((base + c.directory_at).c_str(), 0755), 0);
        }
        const std::optional<base::SystemFailure> failed =
            replace_store(target_here(base), "korvel-bill 1\n", umask_of_process());
        EXPECT_EQ(!failed, c.replaced);
        if (failed) {
            EXPECT_EQ(failed->step, c.step);
        }
        struct stat st {};
        const bool store_is_file =
            ::lstat((base + ".bill").c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_EQ(store_is_file, c.replaced);
        if (c.replaced) {
            EXPECT_EQ(read_file(base + ".bill"), "korvel-bill 1\n");
        }
        EXPECT_FALSE(::lstat((base + ".bill.tmp").c_str(), &st) == 0 && S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(base + ".log"), kPrevious);
    }
}

}  // namespace
}  // namespace korvel::store
