/* The checks of the C hosts among the tests: a check that fails is reported
 * with its line and counted in failures. */
#ifndef VYR_TEST_C_CHECK_H
#define VYR_TEST_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

#endif
