/* The fleet floor: the least any durable batch of updates must do. For each
 * target it reads the log and writes its bytes anew to the temporary, then
 * one syncfs per file system, the rotation and rename of every target, and
 * one syncfs again, so nothing is renamed before its data is on disk and
 * nothing is reported before the renames are. bench/run times
 * korvel --batch against it. Targets come on standard input, one
 * "DIRECTORY BASENAME" a line. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct target {
    int dir;
    char* base;
};

enum { MAX_FILE_SYSTEMS = 16, NAME_CHARS = 4096 };

static char* name(char* buf, const char* base, const char* suffix) {
    snprintf(buf, NAME_CHARS, "%s%s", base, suffix);
    return buf;
}

/* Reads the whole log and writes it to the temporary, unsynced. */
static int stage(const struct target* t, char** data, size_t* room) {
    char log[NAME_CHARS], tmp[NAME_CHARS];
    const int in = openat(t->dir, name(log, t->base, ".log"), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return -1;
    if ((size_t)st.st_size > *room) {
        *room = (size_t)st.st_size;
        *data = realloc(*data, *room);
        if (*data == NULL) return -1;
    }
    size_t got = 0;
    for (ssize_t n; got < (size_t)st.st_size && (n = read(in, *data + got, *room - got)) > 0;) {
        got += (size_t)n;
    }
    close(in);
    unlinkat(t->dir, name(tmp, t->base, ".tmp"), 0);
    const int out = openat(t->dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    const int ok = write(out, *data, got) == (ssize_t)got;
    return close(out) == 0 && ok ? 0 : -1;
}

static void commit(const struct target* t) {
    char log[NAME_CHARS], old[NAME_CHARS], tmp[NAME_CHARS];
    unlinkat(t->dir, name(old, t->base, ".old"), 0);
    renameat(t->dir, name(log, t->base, ".log"), t->dir, old);
    renameat(t->dir, name(tmp, t->base, ".tmp"), t->dir, log);
}

/* One syncfs for each file system that holds a target. */
static int sync_all(const int* fs, int count) {
    for (int i = 0; i < count; ++i) {
        if (syncfs(fs[i]) != 0) return -1;
    }
    return 0;
}

int main(void) {
    struct target* targets = NULL;
    size_t count = 0, cap = 0;
    int fs[MAX_FILE_SYSTEMS];
    dev_t devs[MAX_FILE_SYSTEMS];
    int fs_count = 0;
    char dir[NAME_CHARS], base[NAME_CHARS], last_dir[NAME_CHARS] = "";
    int last = -1;
    while (scanf("%4095s %4095s", dir, base) == 2) {
        /* Targets come by directory: each directory is opened once. */
        if (last < 0 || strcmp(dir, last_dir) != 0) {
            last = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            snprintf(last_dir, sizeof last_dir, "%s", dir);
        }
        const int d = last;
        struct stat st;
        if (d < 0 || fstat(d, &st) != 0) {
            perror(dir);
            return 1;
        }
        int known = 0;
        for (int i = 0; i < fs_count; ++i) known |= devs[i] == st.st_dev;
        if (!known && fs_count < MAX_FILE_SYSTEMS) {
            devs[fs_count] = st.st_dev;
            fs[fs_count++] = dup(d);
        }
        if (count == cap) {
            cap = cap ? cap * 2 : 1024;
            targets = realloc(targets, cap * sizeof *targets);
            if (targets == NULL) return 1;
        }
        targets[count].dir = d;
        targets[count].base = strdup(base);
        ++count;
    }
    char* data = NULL;
    size_t room = 0;
    for (size_t i = 0; i < count; ++i) {
        if (stage(&targets[i], &data, &room) != 0) {
            fprintf(stderr, "floor_fleet: cannot stage %s\n", targets[i].base);
            return 1;
        }
    }
    if (sync_all(fs, fs_count) != 0) return 1;
    for (size_t i = 0; i < count; ++i) commit(&targets[i]);
    return sync_all(fs, fs_count) != 0;
}
