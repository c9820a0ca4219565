/* A full, realistic target log made without running the tool for two years:
 * the exact tier layout an update writes, filled with a daily and weekly
 * traffic cycle, noise and some peaks. Shared by the benchmarks and bench/run. */
#ifndef KORVEL_BENCH_SYNTHETIC_LOG_H
#define KORVEL_BENCH_SYNTHETIC_LOG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes line 1 (sample at `newest`) and the 2532 to 2536 rows of a log whose
 * previous sample was 300 seconds earlier. Returns 0, or -1 on a write error. */
int write_synthetic_log(FILE* f, int64_t newest);

#ifdef __cplusplus
}
#endif

#endif
