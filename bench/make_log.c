/* make_log FILE NEWEST: writes a full synthetic target log (see
 * synthetic_log.c) for the whole-process benchmarks of bench/run. */
#include <stdio.h>
#include <stdlib.h>

#include "synthetic_log.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE NEWEST\n", argv[0]);
        return 1;
    }
    FILE* f = fopen(argv[1], "w");
    if (f == NULL) {
        perror(argv[1]);
        return 1;
    }
    const int bad = write_synthetic_log(f, strtoll(argv[2], NULL, 10));
    if (fclose(f) != 0 || bad) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
