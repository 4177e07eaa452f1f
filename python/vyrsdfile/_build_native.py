"""The cffi builder of vyrsdfile._native (out-of-line API mode): the exported interfaces of
VyrSdFile, its platform libraries and the block library that the package calls, compiled
against their own headers and linked with the run path $ORIGIN, where the build puts the
libraries (setup.py)."""
import os
from pathlib import Path

import cffi

ROOT = Path(__file__).resolve().parents[2]
NATIVE_BUILD = Path(os.environ.get("VYR_PYTHON_NATIVE_BUILD", ROOT / "build-python"))
NATIVE_STAGE = NATIVE_BUILD / "stage"

CDEF = """
typedef struct sfile sfile;
typedef ... FILE;
size_t fread(void *buffer, size_t size, size_t count, FILE *fp);
int fseek(FILE *fp, long offset, int whence);
void free(void *pointer);

sfile *sfopen(const char *path, const char *mode);
int sfclose(sfile *stream);
int sfputs(const char *text, sfile *stream);
int sftell(sfile *stream);

typedef void (*textport_sink)(const char *message, void *user);
void textport_set_sink(textport_sink sink, void *user);

typedef struct mdl_header_struc {
    char molname[81];
    char initials[21];
    char program[21];
    char date[21];
    char dimension[21];
    int scale1;
    double scale2;
    double energy;
    int registry;
    char comment[81];
} mdl_header_struc;
typedef struct mdl_atom_structure {
    double x;
    double y;
    double z;
    char symbol[21];
    int mass_diff;
    int mdl_charge;
    float charge2;
    int stereo_parity;
    int hcount;
    int stereo_care;
    int valence;
    int h0;
    int rxn_comp_type;
    int rxn_comp_number;
    int map_number;
    int inversion;
    int exact_change;
} mdl_atom_structure;
typedef struct mdl_bond_structure {
    int atom1;
    int atom2;
    int type;
    int stereo;
    int topology;
    int rc_status;
} mdl_bond_structure;
typedef struct mdl_property { ...; } mdl_property;
typedef struct mdl_ctab_struc {
    int n_atoms;
    int n_bonds;
    int n_atom_lists;
    int chiral_flag;
    int n_stext;
    int n_rxn_comp;
    int n_rxn_react;
    int n_rxn_prod;
    int n_rxn_interm;
    int n_properties;
    char version[21];
    mdl_atom_structure *atoms;
    mdl_bond_structure *bonds;
    mdl_property *properties;
} mdl_ctab_struc;
typedef struct mdl_data_item {
    char header[256];
    char field_name[81];
    char reg_num[81];
    char *value;
    int value_size;
} mdl_data_item;
typedef struct mdl_data_block {
    int n_data;
    mdl_data_item *items;
} mdl_data_block;

int mdl_init_ctab_struc(mdl_ctab_struc *ctab);
int read_mdl_header_block(sfile *stream, mdl_header_struc *header);
int read_mdl_ctab_block(sfile *stream, mdl_ctab_struc *ctab);
void free_mdl_mol(mdl_ctab_struc *ctab, mdl_data_block *data);
int s_write_mdl_data_block_to_file(const mdl_data_block *block, sfile *stream);
int s_add_4dollar_line_to_file_fp(sfile *stream);

typedef struct vyrb_input vyrb_input;
typedef struct vyrb_settings {
    int64_t block_size;
    int64_t record_cap;
} vyrb_settings;
typedef struct vyrb_progress {
    int64_t offset;
    int64_t stored_done;
    int64_t stored_size;
} vyrb_progress;
typedef struct vyrb_block {
    int64_t start;
    int64_t length;
    int64_t number;
    int delimited;
    int lone;
    int oversized;
    sfile *stream;
    FILE *file;
    void *owner;
} vyrb_block;
typedef struct vyrb_scan {
    int64_t molecules;
    int64_t delimiters;
    int64_t *offsets;
    int64_t length;
    char *field_names;
    int64_t n_fields;
    int64_t oversized;
    int partial;
} vyrb_scan;
typedef struct vyrb_table {
    int64_t records;
    int64_t *offsets;
    int64_t *lengths;
    int64_t *molblock_lengths;
    int32_t *failed;
    char *names;
    int64_t names_size;
    char *messages;
    int64_t messages_size;
    int64_t fields;
    char *field_names;
    int64_t field_names_size;
    int64_t items;
    int64_t *item_records;
    int32_t *item_fields;
    char *values;
    int64_t values_size;
    int8_t *item_kinds;
    int64_t *item_integers;
    double *item_reals;
    char *molblocks;
    int64_t molblocks_size;
} vyrb_table;

#define VYRB_VALUE_TEXT ...
#define VYRB_VALUE_INTEGER ...
#define VYRB_VALUE_REAL ...
#define VYRB_VALUE_LEADING_ZERO ...
#define VYRB_TABLE_MOLBLOCKS ...

vyrb_input *vyrb_open_path(const char *path, const vyrb_settings *settings, const char **error);
void vyrb_close(vyrb_input *input);
int vyrb_is_gzip(const vyrb_input *input);
const char *vyrb_error(const vyrb_input *input);
vyrb_block *vyrb_read_range(vyrb_input *input, int64_t start, int64_t end);
void vyrb_free_block(vyrb_block *block);
int vyrb_scan_input(vyrb_input *input, int collect_fields, int jobs, int quiet, vyrb_scan *scan);
int vyrb_scan_block(const vyrb_block *block, int collect_fields, vyrb_scan *scan);
void vyrb_free_scan(vyrb_scan *scan);

typedef int (*vyrb_table_progress_fn)(int64_t records, const vyrb_progress *progress, void *user);
int vyrb_read_table(vyrb_input *input, int64_t start, int64_t end, int jobs,
                    const char *const *fields, int64_t n_fields, int64_t max_records, int flags,
                    vyrb_table_progress_fn progress, void *user, vyrb_table *table);
void vyrb_free_table(vyrb_table *table);
int vyrb_classify_value(const char *value, int64_t *integer, double *real);
void vyrb_message_sink(const char *message, void *user);
void vyrb_catch_messages(void);
char *vyrb_caught_messages(void);

extern "Python" int vyrsdfile_progress(int64_t records, const vyrb_progress *progress, void *user);
"""

ffibuilder = cffi.FFI()
ffibuilder.cdef(CDEF)
ffibuilder.set_source(
    "vyrsdfile._native",
    """
#include <stdio.h>
#include <stdlib.h>
#include "VyrSdFile.h"
#include "VyrPort.h"
#include "VyrSdBlocks.h"
""",
    include_dirs=[str(NATIVE_STAGE / "include")],
    library_dirs=[str(NATIVE_STAGE / "lib")],
    libraries=["VyrSdBlocks", "VyrSdFile", "VyrPort", "VyrUtil"],
    extra_link_args=["-Wl,-rpath,$ORIGIN"],
)

if __name__ == "__main__":
    ffibuilder.compile(verbose=True)
