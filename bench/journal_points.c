/* Prototypes of a journalled batch's durable point, for choosing one by
 * measurement: each target of a fleet gets one sample appended to a journal
 * under its lock, after reading what the validation needs (its journal, and
 * of its log: line 1, the whole text and its CRC, or only its status by
 * fstatat, to compare with the seal the journal's first line keeps), and
 * each group of targets is made durable at once before any reply, in one of
 * these ways:
 *
 *   syncfs     a journal per target, appended and closed; one syncfs a group
 *   directory  one journal per directory, one write and one fdatasync a
 *              group, and an unsynced copy of each record in the target's
 *              own journal, which is what readers would read
 *   checkpoint the same, and at the end of the run one syncfs, which makes
 *              every copy durable, and the directory's journal emptied
 *   threads    a journal per target, kept open; the group's fdatasyncs
 *              issued together from a pool of threads
 *   uring      the same, the fdatasyncs submitted together through io_uring
 *   none       a journal per target, never synced: what the appends cost
 *
 * bench/journal_points.sh times it beside the peer's pipe mode. Not the
 * tool's code: a prototype of what its batch would do, with its system
 * calls in the order the tool would make them.
 *
 *   journal_points MODE line1|whole|seal DIR COUNT TIME NAME
 *
 * Targets are DIR/t0 .. DIR/t<COUNT-1> (each t<i>.log present); the journal
 * of target i is t<i>.NAME.jnl, the directory's NAME.dirjnl. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libdeflate.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { GROUP = 256, NAME_CHARS = 256, JOURNAL_ROOM = 64 * 1024, THREADS = 32 };

enum mode { SYNCFS, DIRECTORY, CHECKPOINT, THREADS_MODE, URING, NONE };

static void die(const char* what) {
    perror(what);
    exit(1);
}

/* The bytes of a file, up to `room`, read from its start. */
static size_t read_all(int fd, char* buf, size_t room) {
    size_t got = 0;
    for (ssize_t n; got < room && (n = pread(fd, buf + got, room - got, (off_t)got)) > 0;) {
        got += (size_t)n;
    }
    return got;
}

/* The time at the start of the last whole line of `text`, or -1. */
static long long last_line_time(const char* text, size_t size) {
    if (size == 0 || text[size - 1] != '\n') return -1;
    size_t start = size - 1;
    while (start > 0 && text[start - 1] != '\n') --start;
    return strtoll(text + start, NULL, 10);
}

/* Summed so that the CRCs are computed; a writer compares each with its
 * journal's first line. */
static unsigned crc_seen;

enum log_read { LINE_ONE, WHOLE, SEAL };

/* What the validation reads of the log: its line 1, the whole text and its
 * CRC, which names the log a journal extends, or only its status. Returns
 * line 1's time, or 0 for the status alone (the journal's first line holds
 * line 1 then). */
static long long read_log(int dir, const char* base, enum log_read read, char** buf, size_t* room) {
    char name[NAME_CHARS + 8];
    snprintf(name, sizeof name, "%s.log", base);
    if (read == SEAL) {
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) die(name);
        crc_seen += (unsigned)st.st_ino;
        return 0;
    }
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(name);
    long long time;
    if (read == WHOLE) {
        struct stat st;
        if (fstat(fd, &st) != 0) die(name);
        if ((size_t)st.st_size > *room) {
            *room = (size_t)st.st_size;
            *buf = realloc(*buf, *room);
            if (*buf == NULL) die("realloc");
        }
        const size_t got = read_all(fd, *buf, (size_t)st.st_size);
        crc_seen += libdeflate_crc32(0, *buf, got);
        time = strtoll(*buf, NULL, 10);
    } else {
        char line[512];
        const ssize_t got = pread(fd, line, sizeof line - 1, 0);
        if (got <= 0) die(name);
        line[got] = '\0';
        time = strtoll(line, NULL, 10);
    }
    close(fd);
    return time;
}

/* One record: the sample and the CRC of the line before it. */
static int record(char* out, size_t room, long long time, int i) {
    char text[160];
    const int n = snprintf(text, sizeof text, "%lld u %lld %lld 12500000", time,
                           1000000LL * (time / 300) + i, 2000000LL * (time / 300) + i);
    return snprintf(out, room, "%s %08x\n", text, libdeflate_crc32(0, text, (size_t)n));
}

/* --- the pool of threads that flush a group's journals together ----------- */

struct pool {
    pthread_barrier_t start, done;
    const int* fds;
    int count;
    atomic_int next;
    atomic_int failed;
};

static void* flusher(void* arg) {
    struct pool* p = arg;
    for (;;) {
        pthread_barrier_wait(&p->start);
        for (int i; (i = atomic_fetch_add(&p->next, 1)) < p->count;) {
            if (fdatasync(p->fds[i]) != 0) atomic_store(&p->failed, 1);
        }
        pthread_barrier_wait(&p->done);
    }
    return NULL;
}

static void pool_flush(struct pool* p, const int* fds, int count) {
    p->fds = fds;
    p->count = count;
    atomic_store(&p->next, 0);
    pthread_barrier_wait(&p->start);
    pthread_barrier_wait(&p->done);
    if (atomic_load(&p->failed)) die("fdatasync");
}

/* --- io_uring, by its system calls alone ---------------------------------- */

struct ring {
    int fd;
    unsigned *sq_tail, *sq_mask, *sq_array, *cq_head, *cq_tail, *cq_mask;
    struct io_uring_sqe* sqes;
    struct io_uring_cqe* cqes;
};

static void ring_open(struct ring* r) {
    struct io_uring_params p;
    memset(&p, 0, sizeof p);
    r->fd = (int)syscall(__NR_io_uring_setup, GROUP, &p);
    if (r->fd < 0) die("io_uring_setup");
    const size_t sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    const size_t cq_size = p.cq_off.cqes + p.cq_entries * sizeof(struct io_uring_cqe);
    char* sq = mmap(NULL, sq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r->fd,
                    IORING_OFF_SQ_RING);
    char* cq = mmap(NULL, cq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r->fd,
                    IORING_OFF_CQ_RING);
    r->sqes = mmap(NULL, p.sq_entries * sizeof(struct io_uring_sqe), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_POPULATE, r->fd, IORING_OFF_SQES);
    if (sq == MAP_FAILED || cq == MAP_FAILED || r->sqes == MAP_FAILED) die("mmap");
    r->sq_tail = (unsigned*)(sq + p.sq_off.tail);
    r->sq_mask = (unsigned*)(sq + p.sq_off.ring_mask);
    r->sq_array = (unsigned*)(sq + p.sq_off.array);
    r->cq_head = (unsigned*)(cq + p.cq_off.head);
    r->cq_tail = (unsigned*)(cq + p.cq_off.tail);
    r->cq_mask = (unsigned*)(cq + p.cq_off.ring_mask);
    r->cqes = (struct io_uring_cqe*)(cq + p.cq_off.cqes);
}

static void ring_flush(struct ring* r, const int* fds, int count) {
    unsigned tail = *r->sq_tail;
    for (int i = 0; i < count; ++i, ++tail) {
        const unsigned slot = tail & *r->sq_mask;
        struct io_uring_sqe* sqe = &r->sqes[slot];
        memset(sqe, 0, sizeof *sqe);
        sqe->opcode = IORING_OP_FSYNC;
        sqe->fd = fds[i];
        sqe->fsync_flags = IORING_FSYNC_DATASYNC;
        sqe->user_data = (unsigned long long)i;
        r->sq_array[slot] = slot;
    }
    __atomic_store_n(r->sq_tail, tail, __ATOMIC_RELEASE);
    if (syscall(__NR_io_uring_enter, r->fd, count, count, IORING_ENTER_GETEVENTS, NULL, 0) < 0) {
        die("io_uring_enter");
    }
    unsigned head = *r->cq_head;
    for (int seen = 0; seen < count; ++head, ++seen) {
        while (head == __atomic_load_n(r->cq_tail, __ATOMIC_ACQUIRE)) {
            if (syscall(__NR_io_uring_enter, r->fd, 0, 1, IORING_ENTER_GETEVENTS, NULL, 0) < 0) {
                die("io_uring_enter");
            }
        }
        if (r->cqes[head & *r->cq_mask].res < 0) die("io_uring fsync");
    }
    __atomic_store_n(r->cq_head, head, __ATOMIC_RELEASE);
}

/* --- the run -------------------------------------------------------------- */

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr,
                "usage: journal_points syncfs|directory|checkpoint|threads|uring|none "
                "line1|whole|seal DIR COUNT TIME NAME\n");
        return 2;
    }
    const char* modes[] = {"syncfs", "directory", "checkpoint", "threads", "uring", "none"};
    enum mode mode = NONE;
    int known = 0;
    for (int m = 0; m < 6; ++m) {
        if (strcmp(argv[1], modes[m]) == 0) {
            mode = (enum mode)m;
            known = 1;
        }
    }
    if (!known) die(argv[1]);
    const enum log_read read = strcmp(argv[2], "whole") == 0  ? WHOLE
                               : strcmp(argv[2], "seal") == 0 ? SEAL
                                                               : LINE_ONE;
    const int dir = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) die(argv[3]);
    const int count = atoi(argv[4]);
    const long long time = atoll(argv[5]);
    const char* name = argv[6];

    int dir_journal = -1;
    if (mode == DIRECTORY || mode == CHECKPOINT) {
        char file[NAME_CHARS];
        snprintf(file, sizeof file, "%s.dirjnl", name);
        dir_journal = openat(dir, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (dir_journal < 0) die(file);
    }
    struct pool pool;
    if (mode == THREADS_MODE) {
        pthread_barrier_init(&pool.start, NULL, THREADS + 1);
        pthread_barrier_init(&pool.done, NULL, THREADS + 1);
        atomic_store(&pool.failed, 0);
        for (int t = 0; t < THREADS; ++t) {
            pthread_t thread;
            if (pthread_create(&thread, NULL, flusher, &pool) != 0) die("pthread_create");
            pthread_detach(thread);
        }
    }
    struct ring ring = {0};
    if (mode == URING) ring_open(&ring);

    int locks[GROUP], journals[GROUP];
    char* group_text = malloc(GROUP * 200);
    char journal[JOURNAL_ROOM];
    char* log_text = NULL;
    size_t log_room = 0;
    for (int first = 0; first < count; first += GROUP) {
        const int members = count - first < GROUP ? count - first : GROUP;
        size_t group_size = 0;
        for (int k = 0; k < members; ++k) {
            const int i = first + k;
            char base[32], file[NAME_CHARS];
            snprintf(base, sizeof base, "t%d", i);
            snprintf(file, sizeof file, "%s.lock", base);
            locks[k] = openat(dir, file, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (locks[k] < 0 || flock(locks[k], LOCK_EX) != 0) die(file);
            snprintf(file, sizeof file, "%s.%.64s.jnl", base, name);
            const int j = openat(dir, file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (j < 0) die(file);
            /* The journal's last record and the log's line 1: the newer
             * bounds the sample. */
            const long long pending = last_line_time(journal, read_all(j, journal, sizeof journal));
            const long long line_one = read_log(dir, base, read, &log_text, &log_room);
            const long long newest = pending > line_one ? pending : line_one;
            if (time < newest) {
                fprintf(stderr, "%s: time warp (%lld < %lld)\n", base, time, newest);
                return 1;
            }
            char line[200];
            const int n = record(line, sizeof line, time, i);
            if (write(j, line, (size_t)n) != n) die(file);
            if (mode == DIRECTORY || mode == CHECKPOINT) {
                group_size += (size_t)snprintf(group_text + group_size, 200, "%s %s", base, line);
            }
            if (mode == THREADS_MODE || mode == URING) {
                journals[k] = j;
            } else {
                close(j);
            }
        }
        /* The group's durable point, before any reply. */
        switch (mode) {
            case SYNCFS:
                if (syncfs(dir) != 0) die("syncfs");
                break;
            case DIRECTORY:
            case CHECKPOINT:
                if (write(dir_journal, group_text, group_size) != (ssize_t)group_size) die("write");
                if (fdatasync(dir_journal) != 0) die("fdatasync");
                break;
            case THREADS_MODE:
                pool_flush(&pool, journals, members);
                break;
            case URING:
                ring_flush(&ring, journals, members);
                break;
            case NONE:
                break;
        }
        for (int k = 0; k < members; ++k) {
            if (mode == THREADS_MODE || mode == URING) close(journals[k]);
            close(locks[k]);
        }
        /* The replies. */
        for (int k = 0; k < members; ++k) fputs("OK\n", stdout);
    }
    /* After the replies: every copy made durable, then the directory's
     * journal no longer needed. */
    if (mode == CHECKPOINT && (fflush(stdout) != 0 || syncfs(dir) != 0 || ftruncate(dir_journal, 0) != 0)) {
        die("checkpoint");
    }
    if (crc_seen == 1) fputs("", stderr);
    return fflush(stdout) != 0;
}
