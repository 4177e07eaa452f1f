/* A plain reader of V2000 SD files, without the library: the file loaded
 * whole with fread, every field that the library's readers fill converted
 * from the file's bytes into records of the same shape. The benchmarks
 * measure the library against it as the speed limit of reading. */
#ifndef VYR_BENCH_PLAIN_READER_H
#define VYR_BENCH_PLAIN_READER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct plain_read_totals {
    uint64_t bytes;     /* the file's size */
    uint64_t molecules; /* records read whole */
    uint64_t failures;  /* records passed over: a field that is not a number,
                           a V3000 table, a record cut off by the file's end */
    uint64_t items;     /* data items read */
    uint64_t checksum;  /* of every field of every record read */
} plain_read_totals;

/* Reads the file at path front to back; 0 when it cannot be loaded. */
int plain_read_sd_file(const char *path, plain_read_totals *totals);

#ifdef __cplusplus
}
#endif

#endif
