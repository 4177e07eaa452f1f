// SD file scans: molecule counts, offset tables and data-field names.
#include "VyrSdFile.h"
#include "internal.hpp"

// Not implemented yet: every function returns its failure result.
extern "C" {

int VYR_CALL count_molecules_in_file(sfile *stream, int **indices, int quiet) {
    (void)stream;
    (void)indices;
    (void)quiet;
    return 0;
}

int VYR_CALL sdfile_count_mols(const char *path, int **indices, int quiet) {
    (void)path;
    (void)indices;
    (void)quiet;
    return 0;
}

int VYR_CALL store_sd_file_positions(const char *path, int *count, int **indices) {
    (void)path;
    (void)count;
    (void)indices;
    return 0;
}

int VYR_CALL sdfile_indices_and_properties(const char *path, int *n_mols, int **indices,
                                           int collect_fields, char *field_names, int *n_fields,
                                           int quiet) {
    (void)path;
    (void)n_mols;
    (void)indices;
    (void)collect_fields;
    (void)field_names;
    (void)n_fields;
    (void)quiet;
    return 0;
}

int VYR_CALL sdfile_indices_and_properties_fp(sfile *stream, int *n_mols, int **indices,
                                              int collect_fields, char *field_names, int *n_fields,
                                              int quiet) {
    (void)stream;
    (void)n_mols;
    (void)indices;
    (void)collect_fields;
    (void)field_names;
    (void)n_fields;
    (void)quiet;
    return 0;
}

int VYR_CALL read_mdl_data_fields(sfile *stream, char *field_names, int unused, int *n_fields,
                                  int quiet) {
    (void)stream;
    (void)field_names;
    (void)unused;
    (void)n_fields;
    (void)quiet;
    return 0;
}

}  // extern "C"
