/* A C host of the block library: includes only its header (strict C11),
 * scans a file, goes over its blocks with the callbacks, and reads a molecule
 * back from its range. Exit status 0 when every check holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VyrSdBlocks.h"
#include "VyrSdFile.h"
#include "c_check.h"

struct tally {
    long long blocks;
    long long bytes;
};

static void *VYR_CALL block_length(const vyrb_block *block, void *user) {
    long long *length = malloc(sizeof *length);
    (void)user;
    if (length) *length = block->length;
    return length;
}

static int VYR_CALL add_up(const vyrb_block *block, void *result, void *user) {
    struct tally *tally = user;
    long long *length = result;
    CHECK(length && block->start == tally->bytes);
    if (length) tally->bytes += *length;
    ++tally->blocks;
    free(length);
    return 1;
}

static void VYR_CALL release(void *result, void *user) {
    (void)user;
    free(result);
}

int main(int argc, char **argv) {
    const char *error = NULL;
    vyrb_settings settings = {600, 0};
    vyrb_input *input;
    vyrb_scan scan;
    vyrb_block *block;
    struct tally tally = {0, 0};
    mdl_header_struc header;
    if (argc < 2) return 2;
    input = vyrb_open_path(argv[1], &settings, &error);
    CHECK(input != NULL);
    if (!input) return 1;
    CHECK(vyrb_scan_input(input, 1, 1, 1, &scan) == 1);
    CHECK(scan.molecules == 12);
    CHECK(scan.offsets[1] == 502);
    CHECK(strcmp(scan.field_names, "ID,FORMULA,MW,NOTES") == 0);
    CHECK(vyrb_each_block(input, 1, block_length, add_up, release, &tally) == 1);
    CHECK(tally.blocks > 1 && tally.bytes == scan.length);
    block = vyrb_read_range(input, scan.offsets[1], scan.offsets[2]);
    CHECK(block != NULL);
    if (block) {
        CHECK(read_mdl_header_block(block->stream, &header) == 1);
        CHECK(strcmp(header.molname, "sodium acetate") == 0);
        vyrb_free_block(block);
    }
    vyrb_free_scan(&scan);
    vyrb_close(input);
    return failures == 0 ? 0 : 1;
}
