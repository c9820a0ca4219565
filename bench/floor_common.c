/* One read of the whole file, then a pointer walk over it: no stdio line
 * reads, no sscanf. Malformed input only has to fail, not to be diagnosed. */
#include "floor_common.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Line ends count as blanks here, so numbers are read on across lines and a row is simply the next
   five integers. */
static const char* skip_blanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    return p;
}

/* Returns the position after the last digit, or NULL when there is no digit, so floor_load can
   chain its calls and test once. */
static const char* parse_int(const char* p, const char* end, int64_t* v) {
    int neg = 0;
    uint64_t x = 0;
    p = skip_blanks(p, end);
    if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') x = x * 10 + (uint64_t)(*p++ - '0');
    /* `start` lies past the sign, so a lone "-" fails too. */
    if (p == start) return NULL;
    *v = neg ? -(int64_t)x : (int64_t)x;
    return p;
}

/* Fails on an empty word as on one too long: a `cap` of 200 leaves room for 199 characters and the
   terminator. */
static const char* parse_word(const char* p, const char* end, char* out, size_t cap) {
    size_t n = 0;
    p = skip_blanks(p, end);
    while (p < end && *p != ' ' && *p != '\t' && *p != '\n') {
        if (n + 1 >= cap) return NULL;
        out[n++] = *p++;
    }
    out[n] = '\0';
    return n ? p : NULL;
}

static char* read_all(const char* file, size_t* size) {
    const int fd = open(file, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return NULL;
    /* The extra byte keeps an empty file from asking for zero bytes, for which malloc may return
       NULL. */
    char* buf = malloc((size_t)st.st_size + 1);
    size_t got = 0;
    while (buf && got < (size_t)st.st_size) {
        const ssize_t r = read(fd, buf + got, (size_t)st.st_size - got);
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    *size = got;
    return buf;
}

int floor_load(struct floor_log* log, const char* file) {
    size_t size = 0;
    char* buf = read_all(file, &size);
    if (buf == NULL) return -1;
    const char* p = buf;
    const char* end = buf + size;
    p = parse_int(p, end, &log->last_time);
    if (p) p = parse_word(p, end, log->last_in, sizeof log->last_in);
    if (p) p = parse_word(p, end, log->last_out, sizeof log->last_out);
    if (p == NULL) {
        free(buf);
        return -1;
    }
    /* A row line is at least ten bytes, which bounds the row count. */
    log->rows = malloc((size / 10 + 1) * sizeof *log->rows);
    log->count = 0;
    /* Blanks go first, so a final newline ends the loop with `p` still set; only a broken row
       leaves it NULL. */
    while (log->rows && (p = skip_blanks(p, end)) < end) {
        struct floor_row* r = &log->rows[log->count];
        p = parse_int(p, end, &r->time);
        if (p) p = parse_int(p, end, &r->in);
        if (p) p = parse_int(p, end, &r->out);
        if (p) p = parse_int(p, end, &r->inmax);
        if (p) p = parse_int(p, end, &r->outmax);
        if (p == NULL) break;
        /* A peak below its mean is raised to it, so the graph can draw upwards from mean to peak. */
        if (r->inmax < r->in) r->inmax = r->in;
        if (r->outmax < r->out) r->outmax = r->out;
        ++log->count;
    }
    free(buf);
    return log->rows && p ? 0 : -1;
}
