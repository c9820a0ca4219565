/* What both floors share: reading a whole log into rows with a hand-written
 * parser. It is the least any loader must do, so the floors stay honest. */
#ifndef KORVEL_BENCH_FLOOR_COMMON_H
#define KORVEL_BENCH_FLOOR_COMMON_H

#include <stdint.h>

struct floor_row {
    int64_t time, in, out, inmax, outmax;
};

struct floor_log {
    int64_t last_time;
    char last_in[200];
    char last_out[200];
    struct floor_row* rows;
    int count;
};

/* Loads `file` (line 1 and every row); 0 on success, -1 on any failure. */
int floor_load(struct floor_log* log, const char* file);

#endif
