/* vyr_plain_read FILE: reads an SD file with the plain reader of
 * plain_reader.h and prints the time, the records, the failures and the
 * checksum of every field read. */
#include <stdio.h>
#include <time.h>

#include "plain_reader.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    struct timespec start, stop;
    plain_read_totals totals;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int loaded = plain_read_sd_file(argv[1], &totals);
    clock_gettime(CLOCK_MONOTONIC, &stop);
    if (!loaded) {
        fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    double seconds = (double)(stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9;
    printf(
        "%s: %llu molecules, %llu failed, %llu data items, %llu bytes in %.4f s (%.1f MB/s), "
        "checksum %016llx\n",
        argv[1], (unsigned long long)totals.molecules, (unsigned long long)totals.failures,
        (unsigned long long)totals.items, (unsigned long long)totals.bytes, seconds,
        totals.bytes / 1e6 / seconds, (unsigned long long)totals.checksum);
    return 0;
}
