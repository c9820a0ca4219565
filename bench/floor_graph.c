/* The graph floor: the least a day graph can cost. It parses the full log,
 * averages 400 columns of 300 seconds, prints the summary lines and makes the
 * day graph's libgd calls (border, series, frame, grid, labels, arrow) into a
 * PNG file. bench/run times korvel's day graph against it. */
#include <gd.h>
#include <gdfonts.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "floor_common.h"

enum { kCols = 400, kRows = 100, kStep = 300, kTicks = 4 };

struct column {
    double in, out;
    int64_t inmax, outmax;
};

/* Pixel heights from 0 to kRows. In `mark`, the value 1 asks for an hour line and 2 adds the
   midnight line; `label` holds an hour of two digits at most. */
struct height {
    int in, out, inmax, outmax, mark;
    char label[4];
};

/* Time-weighted mean and peaks of the rows under (now - step, now]. */
static struct column average(const struct floor_log* log, int* n, int64_t now) {
    struct column c = {0, 0, 0, 0};
    const int64_t start = now - kStep;
    /* Seconds the rows account for; dividing by these instead of kStep keeps a partly covered
       column from looking too low. */
    int64_t covered = 0;
    while (*n < log->count) {
        const struct floor_row* r = &log->rows[*n];
        /* Rows run from newest to oldest, and each one holds from the next row's time up to its
           own; the last reaches back to 0. */
        const int64_t older = *n + 1 < log->count ? log->rows[*n + 1].time : 0;
        /* This row starts at or after the column's end, so no older column can need it and the
           cursor passes it for good. */
        if (older >= now) {
            ++*n;
            continue;
        }
        /* The row is clipped to the column: for one from 200 to 500 and a column from 300 to 600,
           200 seconds count. */
        const int64_t hi = r->time < now ? r->time : now;
        const int64_t lo = older > start ? older : start;
        if (hi > lo) {
            c.in += (double)r->in * (double)(hi - lo);
            c.out += (double)r->out * (double)(hi - lo);
            covered += hi - lo;
        }
        /* Peaks are not weighted: a row that covers only part of the column still gives its full
           peak. */
        if (r->inmax > c.inmax) c.inmax = r->inmax;
        if (r->outmax > c.outmax) c.outmax = r->outmax;
        /* The cursor stays on a row that reaches past the column's start, because the next, older
           column may need the rest of it. */
        if (older <= start) break;
        ++*n;
    }
    if (covered) {
        c.in /= (double)covered;
        c.out /= (double)covered;
    }
    return c;
}

/* Scales to whole pixels, cut down and capped at the plot's top: 30 on a scale of 40 gives 75. */
static int height(double v, double nmax) {
    const double h = v / nmax * kRows;
    return h >= kRows ? kRows : (int)h;
}

/* Both map plot coordinates to the image, where y grows downwards: height 0 lies at y 114 and
   height 100 at y 14. */
static int xpos(double x) { return (int)(x + 81); }
static int ypos(double v) { return (int)(kRows + 14 - v); }

static void draw(gdImagePtr g, const struct height* h, int in_colour, int inm_colour,
                 gdImagePtr brush_outm, gdImagePtr brush_out) {
    for (int x = 0; x < kCols; ++x) {
        gdImageLine(g, xpos(x), ypos(h[x].in), xpos(x), ypos(h[x].inmax), inm_colour);
        gdImageLine(g, xpos(x), ypos(0), xpos(x), ypos(h[x].in), in_colour);
        gdImageLine(g, xpos(x + 0.5), ypos(0), xpos(x + 0.5), ypos(h[x].in), in_colour);
    }
    /* gdBrushed draws with the brush set last, so each one is set just before its loop; the mean
       line comes second and covers the peak line where they meet. */
    gdImageSetBrush(g, brush_outm);
    for (int x = 0; x + 1 < kCols; ++x)
        gdImageLine(g, xpos(x), ypos(h[x].outmax), xpos(x + 1), ypos(h[x + 1].outmax), gdBrushed);
    gdImageSetBrush(g, brush_out);
    for (int x = 0; x + 1 < kCols; ++x)
        gdImageLine(g, xpos(x), ypos(h[x].out), xpos(x + 1), ypos(h[x + 1].out), gdBrushed);
}

static void decorate(gdImagePtr g, const struct height* h, double tick, int grid, int major) {
    gdFontPtr font = gdFontGetSmall();
    int style[3] = {grid, gdTransparent, gdTransparent};
    char ylab[30];
    gdImageSetStyle(g, style, 3);
    gdImageStringUp(g, font, 8, ypos((kRows - font->w * 15) / 2), (unsigned char*)"Bits per Second",
                    grid);
    for (int i = 0; i <= kTicks; ++i) {
        const int v = i * kRows / kTicks;
        gdImageLine(g, xpos(-2), ypos(v), xpos(1), ypos(v), grid);
        gdImageLine(g, xpos(kCols + 2), ypos(v), xpos(kCols - 1), ypos(v), grid);
        gdImageLine(g, xpos(0), ypos(v), xpos(kCols), ypos(v), gdStyled);
        snprintf(ylab, sizeof ylab, "%6.1f %s", i * tick, "M");
        gdImageString(g, font, 23, ypos(v + font->h / 2), (unsigned char*)ylab, grid);
    }
    for (int x = 0; x < kCols; ++x) {
        if (h[x].mark) {
            gdImageLine(g, xpos(x), ypos(-2), xpos(x), ypos(1), grid);
            gdImageLine(g, xpos(x), ypos(0), xpos(x), ypos(kRows), gdStyled);
        }
        if (h[x].label[0])
            gdImageString(g, font, xpos(x) - font->w * (int)strlen(h[x].label) / 2, ypos(-4),
                          (unsigned char*)h[x].label, grid);
        if (h[x].mark & 2) gdImageLine(g, xpos(x), ypos(0), xpos(x), ypos(kRows), major);
    }
    /* libgd keeps its own copy of the style, so a changed array has to be set again. */
    style[0] = major;
    gdImageSetStyle(g, style, 3);
    gdImageLine(g, xpos(0), ypos(kRows * 0.8), xpos(kCols), ypos(kRows * 0.8), gdStyled);
    /* Each entry is an x offset and the two ends of a vertical stroke; together they make an arrow
       head at the origin, pointing left. */
    static const int arrow[6][3] = {{2, 3, -3}, {1, 3, -3}, {0, 2, -2},
                                    {-1, 1, -1}, {-2, 1, -1}, {-3, 0, 0}};
    for (int i = 0; i < 6; ++i)
        gdImageLine(g, xpos(arrow[i][0]), ypos(arrow[i][1]), xpos(arrow[i][0]), ypos(arrow[i][2]),
                    major);
}

static int write_png(const char* file, const struct height* h, double tick) {
    gdImagePtr g = gdImageCreate(kCols + 100, kRows + 35);
    gdImagePtr brush_out = gdImageCreate(1, 2);
    gdImagePtr brush_outm = gdImageCreate(1, 2);
    gdImagePtr brush_outp = gdImageCreate(1, 2);
    /* The first colour allocated in a palette image becomes its background, so this one must stay
       first; each brush gets its single colour the same way. */
    const int blank = gdImageColorAllocate(g, 245, 245, 245);
    const int light = gdImageColorAllocate(g, 194, 194, 194);
    const int dark = gdImageColorAllocate(g, 100, 100, 100);
    (void)blank;
    gdImageInterlace(g, 1);
    const int major = gdImageColorAllocate(g, 255, 0, 0);
    const int in = gdImageColorAllocate(g, 0, 235, 12);
    gdImageColorAllocate(brush_out, 0, 94, 255);
    const int grid = gdImageColorAllocate(g, 0, 0, 0);
    const int inm = gdImageColorAllocate(g, 0, 166, 33);
    gdImageColorAllocate(brush_outm, 255, 0, 255);
    gdImageColorAllocate(brush_outp, 239, 159, 79);
    gdImageColorAllocate(g, 239, 159, 79);
    const int W = kCols + 100, H = kRows + 35;
    gdImageLine(g, 0, 0, W - 1, 0, light);
    gdImageLine(g, 1, 1, W - 2, 1, light);
    gdImageLine(g, 0, 0, 0, H - 1, light);
    gdImageLine(g, 1, 1, 1, H - 2, light);
    gdImageLine(g, W - 1, 0, W - 1, H - 1, dark);
    gdImageLine(g, 0, H - 1, W - 1, H - 1, dark);
    gdImageLine(g, W - 2, 1, W - 2, H - 2, dark);
    gdImageLine(g, 1, H - 2, W - 2, H - 2, dark);
    /* Data first, then frame and grid, so the lines stay visible over the bars. */
    draw(g, h, in, inm, brush_outm, brush_out);
    gdImageRectangle(g, xpos(0), ypos(0), xpos(kCols), ypos(kRows), grid);
    decorate(g, h, tick, grid, major);
    FILE* f = fopen(file, "wb");
    if (f == NULL) return -1;
    gdImagePng(g, f);
    const int bad = fclose(f);
    gdImageDestroy(g);
    gdImageDestroy(brush_out);
    gdImageDestroy(brush_outm);
    gdImageDestroy(brush_outp);
    return bad ? -1 : 0;
}

/* Hour marks, a major mark at midnight and a label every two hours. */
static void mark(struct height* h, int64_t t) {
    const time_t tt = (time_t)t;
    struct tm tm;
    localtime_r(&tt, &tm);
    /* Times five minutes apart need not hit the full hour; minutes 0 to 4 catch one of them per
       hour. */
    if (tm.tm_min <= 4) {
        h->mark = tm.tm_hour == 0 ? 3 : 1;
        if (tm.tm_hour % 2 == 0) snprintf(h->label, sizeof h->label, "%i", tm.tm_hour);
    }
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s DIR BASE NOW FILE\n", argv[0]);
        return 1;
    }
    char logname[300];
    snprintf(logname, sizeof logname, "%s.log", argv[2]);
    struct floor_log log;
    /* After chdir, the log and a relative FILE are both looked up in DIR. */
    if (chdir(argv[1]) != 0 || floor_load(&log, logname) != 0) {
        fprintf(stderr, "floor_graph: cannot load %s\n", logname);
        return 1;
    }
    tzset();
    /* Columns end on multiples of 300 seconds: 1000 becomes 900. */
    const int64_t onow = strtoll(argv[3], NULL, 10) / kStep * kStep;
    static struct column col[kCols];
    static struct height h[kCols];
    double avin = 0, avout = 0, avmxin = 0, avmxout = 0;
    int64_t maxin = 0, maxout = 0;
    /* One cursor serves all columns, so they must be taken from newest to oldest. */
    int n = 0;
    for (int x = 0; x < kCols; ++x) {
        col[x] = average(&log, &n, onow - (int64_t)x * kStep);
        col[x].in *= 8, col[x].out *= 8, col[x].inmax *= 8, col[x].outmax *= 8;
        avin += col[x].in, avout += col[x].out, avmxin += col[x].inmax, avmxout += col[x].outmax;
        if (col[x].inmax > maxin) maxin = col[x].inmax;
        if (col[x].outmax > maxout) maxout = col[x].outmax;
    }
    printf("%lld\n%lld\n", (long long)(maxin / 8), (long long)(maxout / 8));
    printf("%lld\n%lld\n", (long long)(avin / kCols / 8 + 0.5), (long long)(avout / kCols / 8 + 0.5));
    printf("%lld\n%lld\n", (long long)(col[0].in / 8 + 0.5), (long long)(col[0].out / 8 + 0.5));
    printf("%lld\n%lld\n", (long long)(avmxin / kCols / 8 + 0.5),
           (long long)(avmxout / kCols / 8 + 0.5));

    /* A rounded scale: the next 1, 2 or 5 times a power of ten per tick. */
    const double top = maxin > maxout ? (double)maxin : maxout > 0 ? (double)maxout : 1;
    /* For a top of 30 million bits, a quarter is 7.5 million: the decade is 1 million, the unit
       7.5, the tick 10 million and the scale's end 40 million. */
    const double decade = pow(10, floor(log10(top / kTicks)));
    const double unit = top / kTicks / decade;
    const double tick = decade * (unit <= 1 ? 1 : unit <= 2 ? 2 : unit <= 5 ? 5 : 10);
    const double nmax = ceil(tick * kTicks);
    /* The second pass walks the log again from the newest row. */
    n = 0;
    for (int x = 0; x < kCols; ++x) {
        /* Must come before average(), which moves `n`: the mark uses the row where the column
           before stopped. */
        mark(&h[x], log.rows[n < log.count ? n : log.count - 1].time);
        const struct column c = average(&log, &n, onow - (int64_t)x * kStep);
        h[x].in = height(c.in * 8, nmax);
        h[x].out = height(c.out * 8, nmax);
        h[x].inmax = height((double)c.inmax * 8, nmax);
        h[x].outmax = height((double)c.outmax * 8, nmax);
        /* A falling peak drops only halfway from its already smoothed neighbour: 80, 20, 20
           becomes 80, 50, 35. Rises stay as they are. */
        if (x > 0 && h[x].inmax < h[x - 1].inmax) h[x].inmax = (h[x].inmax + h[x - 1].inmax) / 2;
        if (x > 0 && h[x].outmax < h[x - 1].outmax)
            h[x].outmax = (h[x].outmax + h[x - 1].outmax) / 2;
    }
    /* The labels are in millions, to go with the "M" that decorate() prints. */
    if (write_png(argv[4], h, tick / 1e6) != 0) {
        perror(argv[4]);
        return 1;
    }
    return 0;
}
