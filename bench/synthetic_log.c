/* The rows follow the consolidation's own layout (newest row, then per tier an
 * aligning row when needed and its full-step rows), so every update of such a
 * log copies most rows over unchanged, as in steady operation. */
#include "synthetic_log.h"

#include <math.h>

static const double kPi = 3.14159265358979323846;
static const int64_t kDay = 86400;

/* Small deterministic generator: the same log on every machine. */
static uint32_t next_random(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

static double unit_random(uint32_t* state) { return (double)next_random(state) / 16777216.0; }

/* Mean bytes per second over the `step` seconds before t: a daily cycle
 * peaking in the afternoon, quieter weekends, and noise that shrinks as a row
 * averages a longer interval. Daily rows hold the cycle's mean. */
static double traffic(int64_t t, int64_t step, double base, uint32_t* state) {
    const int64_t mid = t - step / 2;
    const double day = (double)(mid % kDay) / (double)kDay;
    const int weekday = (int)((mid / kDay + 4) % 7); /* 1970-01-01 was a Thursday */
    const double daily = step >= kDay ? 0.55 : 0.55 + 0.45 * sin(2 * kPi * (day - 0.375));
    const double weekly = (weekday == 0 || weekday == 6) ? 0.6 : 1.0;
    const double noise = step <= 300 ? 0.4 : step <= 1800 ? 0.25 : 0.1;
    return base * daily * weekly * (1 + noise * (unit_random(state) - 0.5));
}

/* The largest 5-minute rate within a row: near the mean for 5-minute rows,
 * near the day's high for coarse ones; one row in a hundred holds a burst. */
static double peak(double mean, int64_t step, double base, uint32_t* state) {
    const double high = step >= 7200 ? base * (step >= kDay ? 1.0 : 0.8) : mean;
    const double burst = next_random(state) % 100 == 0 ? 3.0 : 1.0;
    const double p = high * (1.1 + 0.4 * unit_random(state)) * burst;
    return p > mean ? p : mean;
}

static int write_row(FILE* f, int64_t t, int64_t step, uint32_t* state) {
    const double in = traffic(t, step, 4.0e6, state);
    const double out = traffic(t + 3 * 3600, step, 1.5e6, state);
    const double inmax = peak(in, step, 4.0e6, state);
    const double outmax = peak(out, step, 1.5e6, state);
    return fprintf(f, "%lld %lld %lld %lld %lld\n", (long long)t, (long long)in, (long long)out,
                   (long long)inmax, (long long)outmax) < 0
               ? -1
               : 0;
}

int write_synthetic_log(FILE* f, int64_t newest) {
    static const int64_t steps[4] = {300, 1800, 7200, 86400};
    static const int counts[4] = {599, 600, 600, 732};
    uint32_t state = 20240601u;
    int64_t now = newest - 300;

    if (fprintf(f, "%lld 1234567890123 987654321098\n", (long long)newest) < 0) return -1;
    if (write_row(f, newest, 300, &state) != 0) return -1;
    for (int tier = 0; tier < 4; ++tier) {
        const int64_t step = steps[tier];
        const int64_t plannow = now / step * step;
        if (plannow < now) {
            if (write_row(f, now, now - plannow, &state) != 0) return -1;
            now = plannow;
        }
        for (int k = 0; k < counts[tier]; ++k, now -= step) {
            if (write_row(f, now, step, &state) != 0) return -1;
        }
    }
    return ferror(f) ? -1 : 0;
}
