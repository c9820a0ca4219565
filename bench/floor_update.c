/* The update floor: the least a durable log rewrite can cost. It parses the
 * full log, writes the new one with one write, fsyncs it, rotates the files
 * as the tool does and fsyncs the directory: the tool's own file work, without
 * the averaging. bench/run times korvel's update against it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor_common.h"

static char* put_int(char* p, int64_t v) {
    char tmp[24];
    int n = 0;
    uint64_t x = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    do tmp[n++] = (char)('0' + x % 10);
    while ((x /= 10) != 0);
    if (v < 0) *p++ = '-';
    while (n) *p++ = tmp[--n];
    return p;
}

static char* put_row(char* p, const struct floor_row* r) {
    p = put_int(p, r->time);
    *p++ = ' ';
    p = put_int(p, r->in);
    *p++ = ' ';
    p = put_int(p, r->out);
    *p++ = ' ';
    p = put_int(p, r->inmax);
    *p++ = ' ';
    p = put_int(p, r->outmax);
    *p++ = '\n';
    return p;
}

static char* name(const char* base, const char* suffix) {
    char* s = malloc(strlen(base) + strlen(suffix) + 1);
    if (s) strcat(strcpy(s, base), suffix);
    return s;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s DIR BASE NOW IN OUT\n", argv[0]);
        return 1;
    }
    const char* base = argv[2];
    const int64_t now = strtoll(argv[3], NULL, 10);
    char* logname = name(base, ".log");
    char* oldname = name(base, ".old");
    char* tmpname = name(base, ".tmp");
    struct floor_log log;
    if (chdir(argv[1]) != 0 || floor_load(&log, logname) != 0 || log.count < 1) {
        fprintf(stderr, "floor_update: cannot load %s\n", logname);
        return 1;
    }

    /* The new sample repeats the newest rate; the oldest row drops off so
     * the log keeps its size from run to run. */
    struct floor_row newest = log.rows[0];
    newest.time = now;
    char* buf = malloc(strlen(argv[4]) + strlen(argv[5]) + 32 + (size_t)(log.count + 1) * 100);
    char* p = put_int(buf, now);
    p += sprintf(p, " %s %s\n", argv[4], argv[5]);
    p = put_row(p, &newest);
    for (int i = 0; i + 1 < log.count; ++i) p = put_row(p, &log.rows[i]);

    const int fd = open(tmpname, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, buf, (size_t)(p - buf)) != p - buf || fsync(fd) != 0 || close(fd) != 0) {
        perror(tmpname);
        return 1;
    }
    unlink(oldname);
    rename(logname, oldname);
    rename(tmpname, logname);
    const int dir = open(".", O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
