// SD file writers and editors.
#include "VyrSdFile.h"
#include "internal.hpp"

// Not implemented yet: every function returns its failure result.
extern "C" {

int VYR_CALL write_mdl_mol_to_file(const mdl_header_struc *header, const mdl_ctab_struc *ctab,
                                   const char *path) {
    (void)header;
    (void)ctab;
    (void)path;
    return 0;
}

int VYR_CALL append_mdl_mol_to_file(const mdl_header_struc *header, const mdl_ctab_struc *ctab,
                                    FILE *fp, int write_delimiter) {
    (void)header;
    (void)ctab;
    (void)fp;
    (void)write_delimiter;
    return 0;
}

int VYR_CALL s_append_mdl_mol_to_file(const mdl_header_struc *header, const mdl_ctab_struc *ctab,
                                      sfile *stream, int write_delimiter) {
    (void)header;
    (void)ctab;
    (void)stream;
    (void)write_delimiter;
    return 0;
}

void VYR_CALL s_append_to_sdfile(sfile *stream, const char *path) {
    (void)stream;
    (void)path;
}

void VYR_CALL append_to_sdfile(FILE *fp, const char *path) {
    (void)fp;
    (void)path;
}

int VYR_CALL add_4dollar_line_to_file(const char *path) {
    (void)path;
    return 0;
}

int VYR_CALL add_4dollar_line_to_file_fp(FILE *fp) {
    (void)fp;
    return 0;
}

int VYR_CALL s_add_4dollar_line_to_file_fp(sfile *stream) {
    (void)stream;
    return 0;
}

int VYR_CALL remove_4dollar_line(const char *path) {
    (void)path;
    return 0;
}

}  // extern "C"
