// Each line gets a context of its own (its output kept for its reply, a
// fresh test-data sequence, the batch's committer) and then the two halves
// of a run, with the lock taken between them by the batch's rules. The
// input is read with read(2) in pieces, so a line is never held longer
// than kBatchLineMax however long it is, and every read waits in poll
// first, so a line that comes in pieces never holds the open group.
#include "korvel/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

#include "base/sys.h"
#include "base/system_failure.h"
#include "base/unique_fd.h"
#include "korvel/batch_line.h"
#include "korvel/driver.h"
#include "korvel/group_commit.h"
#include "korvel/report.h"
#include "korvel/shard.h"
#include "store/lock.h"
#include "store/target.h"
#include "store/trusted_input.h"

namespace korvel {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::string_view kStandardInput = "-";
constexpr std::string_view kShardOption = "--shard";

// The input and what of it has been read but not yet taken as a line.
struct LineReader {
    int fd = STDIN_FILENO;
    std::string buffer;
    std::size_t start = 0;     // the first byte not yet taken
    bool ended = false;        // read to its end
    bool discarding = false;   // the current line is past kBatchLineMax
};

enum class Next {
    kLine,
    kEnd,
    kIdle,  // nothing came within the wait: what there is of a line stays
    kFailed,
};

// Waits until the input can be read, for at most `wait` when given: 1
// then, 0 when the wait passed, -1 with errno set when poll failed.
int wait_for_input(int fd, std::optional<std::chrono::milliseconds> wait) {
    pollfd p{fd, POLLIN, 0};
    const int timeout = wait ? static_cast<int>(wait->count()) : -1;
    int n;
    do {
        n = base::sys::poll(&p, 1, timeout);
    } while (n < 0 && errno == EINTR);
    return n;
}

// The next line without its newline; `too_long` when it was cut. With
// `idle_wait`, kIdle once no byte has come for that long.
Next next_line(LineReader& r, std::optional<std::chrono::milliseconds> idle_wait,
               std::string& line, bool& too_long, int& error) {
    for (;;) {
        const std::size_t newline = r.buffer.find('\n', r.start);
        if (newline != std::string::npos || (r.ended && r.start < r.buffer.size())) {
            const std::size_t end = newline == std::string::npos ? r.buffer.size() : newline;
            too_long = r.discarding || end - r.start > kBatchLineMax;
            line.assign(r.buffer, r.start, too_long ? 0 : end - r.start);
            r.start = newline == std::string::npos ? r.buffer.size() : newline + 1;
            r.discarding = false;
            return Next::kLine;
        }
        if (r.ended) return Next::kEnd;
        // A line past the limit is dropped as it comes: memory stays flat.
        if (r.buffer.size() - r.start > kBatchLineMax) {
            r.discarding = true;
            r.start = r.buffer.size();
        }
        if (r.start > 0) {
            r.buffer.erase(0, r.start);
            r.start = 0;
        }
        const int ready = wait_for_input(r.fd, idle_wait);
        if (ready == 0) return Next::kIdle;
        if (ready < 0) {
            error = errno;
            return Next::kFailed;
        }
        const std::size_t had = r.buffer.size();
        r.buffer.resize(had + kReadPiece);
        ssize_t n;
        do {
            n = base::sys::read(r.fd, r.buffer.data() + had, kReadPiece);
        } while (n < 0 && errno == EINTR);
        r.buffer.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        // Input read non-blocking: what poll saw may be gone already.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) {
            error = errno;
            return Next::kFailed;
        }
        if (n == 0) r.ended = true;
    }
}

const char* reason_of(BatchLine::Status status) {
    switch (status) {
        case BatchLine::kUnterminatedQuote: return "an unterminated quote";
        case BatchLine::kNulByte: return "a NUL byte";
        case BatchLine::kTooLong: return "longer than 1 MiB";
        case BatchLine::kRun:
        case BatchLine::kSkip: break;
    }
    return "";
}

// The lock as the batch takes it: a second at most while its group waits,
// then, once the group is committed, the rest of the run's own timeout.
store::LockOutcome take_lock(RunContext& rc, Committer& committer, const store::Target& target) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    const std::chrono::nanoseconds first = std::min<std::chrono::nanoseconds>(kBatchLockWait,
                                                                              rc.lock_timeout);
    store::LockOutcome lock = store::lock_target(target, first);
    if (lock.status != store::LockOutcome::kTimedOut || first >= rc.lock_timeout) return lock;
    // Another process holds it: the group must not wait for it.
    commit_group(committer);
    const std::chrono::nanoseconds waited = Clock::now() - began;
    return store::lock_target(target, rc.lock_timeout - std::min(waited, rc.lock_timeout));
}

// One line's run; returns its status.
int carry_out_line(RunContext& rc, Committer& committer, GroupRun& run, const std::string& program,
                   const BatchLine& line) {
    if (line.status != BatchLine::kRun) {
        report_unread_line(rc, run.line, reason_of(line.status));
        return kStatusFailed;
    }
    std::vector<std::string> words;
    words.reserve(line.words.size() + 1);
    words.push_back(program);
    words.insert(words.end(), line.words.begin(), line.words.end());
    if (words.size() > 1) {
        // Its replies would be lines of this batch's, and its input this one's.
        if (words[1] == "--batch") return report_nested_batch(rc);
        // The check reads the logs: it must see what the lines before it wrote.
        if (words[1] == "--check") commit_group(committer);
    }
    const RunStart start = start_run(rc, words);
    if (start.ended) return *start.ended;
    run.speaker = start.speaker;
    const std::optional<store::TargetIdentity> target = store::identify(start.target);
    // The lines before it must have put their files in place, and let go of
    // the lock this run is about to take.
    if (target && holds_target(committer, *target)) commit_group(committer);
    store::LockOutcome lock = take_lock(rc, committer, start.target);
    if (!lock_taken(rc, start, lock)) return kStatusFailed;
    run.lock = std::move(lock.fd);
    run.target = target;
    return carry_out(rc, start, words);
}

// Whether the line is another shard's: a batch without --shard runs every line.
bool other_shard(const std::optional<Shard>& shard, const BatchLine& line) {
    return shard && shard_of(line, shard->count) != shard->index;
}

// Not run; its reply SKIP keeps the replies in step with the input lines.
void skip_line(Committer& committer, int number) {
    GroupRun& run = begin_group_run(committer, number);
    run.skipped = true;
    finish_group_run(committer, run, kStatusDone);
}

void run_line(RunContext& c, Committer& committer, const std::string& program, int number,
              const BatchLine& line) {
    GroupRun& run = begin_group_run(committer, number);
    RunContext rc = c;
    rc.out = Output{nullptr, &run.out};
    rc.err = Output{nullptr, &run.err};
    rc.random = unseeded_rand();
    rc.committer = &committer;
    int status = kStatusFailed;
    try {
        status = carry_out_line(rc, committer, run, program, line);
    } catch (const std::bad_alloc&) {
        // What would have ended a separate process ends this run alone.
        status = report_out_of_memory(rc);
    }
    finish_group_run(committer, run, status);
}

}  // namespace

int run_batch(RunContext& c, const std::vector<std::string>& words) {
    const std::string& program = words[0];
    // "--batch [--shard I/N] [FILE]": `at` is where FILE would be.
    std::size_t at = 2;
    std::optional<Shard> shard;
    if (words.size() > at && words[at] == kShardOption) {
        if (words.size() == at + 1) return report_usage(c, program);
        shard = parse_shard(words[at + 1]);
        if (!shard) return report_bad_shard(c, words[at + 1], kMostShards);
        at += 2;
    }
    if (words.size() > at + 1) return report_usage(c, program);
    const bool from_file = words.size() == at + 1 && words[at] != kStandardInput;
    const std::string input_name = from_file ? words[at] : std::string("standard input");
    LineReader reader;
    if (from_file) {
        base::SystemFailure failure;
        base::UniqueFd file(store::open_trusted_input(AT_FDCWD, words[at], failure));
        if (file.fd < 0) return report_unreadable_input(c, program, input_name, failure);
        // No run reads standard input: FILE takes its place, so the batch
        // holds no descriptor that a separate run does not.
        if (base::sys::dup2(file.fd, STDIN_FILENO) < 0) {
            return report_unreadable_input(c, program, input_name,
                                           base::SystemFailure{base::Step::kOpen, errno, ""});
        }
    }
    Committer committer = make_committer(c.out.stream, c.err.stream, program);
    std::string text;
    int number = 0;
    for (;;) {
        bool too_long = false;
        int error = 0;
        const std::optional<std::chrono::milliseconds> idle_wait =
            committer.runs.empty() ? std::nullopt : std::optional(kGroupIdleWait);
        const Next next = next_line(reader, idle_wait, text, too_long, error);
        if (next == Next::kIdle) {
            commit_group(committer);
            continue;
        }
        if (next == Next::kEnd) break;
        if (next == Next::kFailed) {
            commit_group(committer);
            report_unreadable_input(c, program, input_name,
                                    base::SystemFailure{base::Step::kRead, error, ""});
            return kStatusFailed;
        }
        ++number;
        BatchLine line;
        if (too_long) {
            line.status = BatchLine::kTooLong;
        } else {
            line = split_batch_line(text);
        }
        if (line.status != BatchLine::kSkip) {
            if (other_shard(shard, line)) {
                skip_line(committer, number);
            } else {
                run_line(c, committer, program, number, line);
            }
        }
        if (committer.replies_failed) break;
    }
    commit_group(committer);
    if (committer.replies_failed) {
        return report_replies_failed(c, program, committer.replies_error);
    }
    return kStatusDone;
}

}  // namespace korvel
