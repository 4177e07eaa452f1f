/* read_molecule: prints molecule N of an SD file (or a molfile) with its data
 * fields, through the library's C interface.
 *
 *     read_molecule FILE N
 *
 * One scan gives the offset of every molecule and the file's data-field
 * names; a seek reaches molecule N, whose blocks are read, printed and
 * released. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VyrSdFile.h"
#include "VyrUtil.h"

/* The file's size in bytes, or -1. */
static long file_size(const char *path) {
    FILE *fp = fopen(path, "rb");
    long size = -1;
    if (fp && fseek(fp, 0, SEEK_END) == 0) size = ftell(fp);
    if (fp) fclose(fp);
    return size;
}

/* Reads the molecule at offset with the data items named in the comma-joined
 * list names and prints it; 0 when it cannot be read. */
static int print_molecule(sfile *stream, int offset, int n_fields, const char *names) {
    /* The data block reader takes the wanted names in 81-byte slots. */
    char *slots = calloc(n_fields > 0 ? (size_t)n_fields : 1, 81);
    if (!slots) return 0;
    if (n_fields > 0) parse_data_fields(names, slots);
    mdl_mol mol;
    memset(&mol, 0, sizeof mol);
    mdl_init_header_struc(&mol.header);
    mdl_init_ctab_struc(&mol.ctab);
    init_mdl_data_block(&mol.data);
    int ok = sfseek(stream, offset, 0) == 0 && read_mdl_header_block(stream, &mol.header) &&
             read_mdl_ctab_block(stream, &mol.ctab);
    if (ok) {
        /* A molfile has no data block: the end of the file is no failure there. */
        read_mdl_data_block(stream, &mol.data, n_fields, slots);
        printf("%s\n%d atoms, %d bonds\n", mol.header.molname, mol.ctab.n_atoms, mol.ctab.n_bonds);
        for (int i = 0; i < mol.data.n_data; ++i) {
            const mdl_data_item *item = &mol.data.items[i];
            /* A value of several lines on one, joined by " | ". */
            printf("%s: %s\n", item->field_name, mdl_process_data_value(item->value));
        }
    }
    free_mdl_mol(&mol.ctab, &mol.data);
    free(slots);
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: read_molecule FILE N\n");
        return 2;
    }
    const char *path = argv[1];
    int number = atoi(argv[2]);
    long size = file_size(path);
    sfile *stream = size >= 0 ? sfopen(path, "rb") : NULL;
    if (!stream) {
        fprintf(stderr, "read_molecule: %s cannot be opened\n", path);
        return 1;
    }
    /* The field names come joined by commas. Made of the file's own bytes,
     * they never need more than its size plus 16 bytes. */
    char *names = malloc((size_t)size + 16);
    int n_mols = 0;
    int n_fields = 0;
    int *offsets = NULL;
    int status = 1;
    if (!names ||
        !sdfile_indices_and_properties_fp(stream, &n_mols, &offsets, 1, names, &n_fields, 1)) {
        fprintf(stderr, "read_molecule: %s: no molecules found\n", path);
    } else if (number < 1 || number > n_mols) {
        fprintf(stderr, "read_molecule: %s holds %d molecules\n", path, n_mols);
    } else if (!print_molecule(stream, offsets[number - 1], n_fields, names)) {
        fprintf(stderr, "read_molecule: %s: molecule %d cannot be read\n", path, number);
    } else {
        status = 0;
    }
    free(offsets);
    free(names);
    sfclose(stream);
    return status;
}
