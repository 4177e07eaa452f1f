/* VyrSdFile: reading, indexing and writing V2000 molfiles and SD files.
 *
 * Conventions of the whole interface:
 * - Results are 1 for success and 0 for failure unless a function says otherwise.
 * - Records are owned by the caller; the library allocates the parts whose size
 *   depends on the file with malloc/realloc. Release them with free_mdl_mol or
 *   free_sd, and offset tables with free.
 * - Messages go to textport (VyrPort.h) unless a function names another channel.
 * - Functions named s_... write to an sfile; their twin without the prefix
 *   takes a FILE * that stays open and is left after what was written.
 *
 * Threads:
 * - Every scratch buffer of the library is the calling thread's own. Readers,
 *   scans and writers may run on several threads at once, each thread on its
 *   own streams (an sfile or FILE * is used by one thread at a time), records,
 *   offset tables, name texts and files. Two threads may read the same file
 *   through streams of their own, each from offsets of one table, and share
 *   a slot array of wanted names that neither writes.
 * - One at a time in the process: setting the host hooks (textport_set_sink,
 *   tqU_set_handlers), best before the first operation and never while one
 *   runs; and print_mdl_sd, which writes "sd_struct.tmp" in the working
 *   directory.
 * - The message sink and the status and interrupt handlers are the process's:
 *   they are called on the thread that runs the operation, so a host can tell
 *   the threads apart there, and from several threads at once.
 * - mdl_process_data_value's result belongs to the calling thread: valid
 *   until that thread's next call or until the thread ends. */
#ifndef VYR_SDFILE_H
#define VYR_SDFILE_H

#include <stdio.h>

#include "VyrUtil.h"

#if defined(VYRSDFILE_BUILD)
#define VYRSD_API VYR_DLL_EXPORT
#else
#define VYRSD_API VYR_DLL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------ */

/* The three header lines of a molecule record. */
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

/* One line of the atom block. */
typedef struct mdl_atom_structure {
    double x;
    double y;
    double z;
    char symbol[21];
    int mass_diff;
    int mdl_charge; /* charge code 0..7 of the atom block */
    float charge2;  /* formal charge as a real number */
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

/* One line of the bond block. */
typedef struct mdl_bond_structure {
    int atom1;
    int atom2;
    int type;
    int stereo;
    int topology;
    int rc_status;
} mdl_bond_structure;

/* One property line ("M  ...") of a connection table. Holds at most 20
 * entries (six triples for "M  CRS"). */
typedef struct mdl_property {
    char line[81];
    char tag[21];
    int n_entries;
    int ids[20];
    int aal_atom;
    int values[20];
    char texts[20][21];
    char sdt_name[21];
    char sdt_units[21];
    char sgroup_text[81];
} mdl_property;

/* A connection table: the counts line and the arrays it sizes. */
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

/* One data item of an SD record. */
typedef struct mdl_data_item {
    char header[256];
    char field_name[81];
    char reg_num[81];
    char *value; /* lines joined by "\n"; heap, or null */
    int value_size;
} mdl_data_item;

/* The data items of an SD record; items is null when n_data is 0. */
typedef struct mdl_data_block {
    int n_data;
    mdl_data_item *items;
} mdl_data_block;

typedef struct mdl_mol {
    mdl_header_struc header;
    mdl_ctab_struc ctab;
    mdl_data_block data;
} mdl_mol;

typedef struct sd_struct {
    int n_mols;
    mdl_mol *mols;
} sd_struct;

/* ---- Field readers --------------------------------------------------------
 * Each reads one fixed-width field with a single read of width + 1, sets *eol
 * to 1 when the read took in the line end (LF or CR LF, removed from the
 * field) and to 0 otherwise. A blank numeric field reads as 0. */

/* 0 at end of input ("eof end-of-file found\n", *value untouched) and for a
 * field that is not a 32-bit integer ("\"%s\" is not a number\n", *value 0).
 * width is at most 87. */
VYRSD_API int VYR_CALL get_int_from_file(int *value, int width, sfile *stream, int *eol);
/* As get_int_from_file, but silent at end of input. */
VYRSD_API int VYR_CALL get_real_from_file(double *value, int width, sfile *stream, int *eol);
/* Stores the field as read, blanks kept; buffer holds width + 1 bytes. 0 at end
 * of input, buffer not written. */
VYRSD_API int VYR_CALL get_string_from_file(char *buffer, int width, sfile *stream, int *eol);
/* Consumes the rest of a line, at most 5999 characters; 0 at end of input. */
VYRSD_API int VYR_CALL get_eol(sfile *stream, int *eol);

/* ---- Text helpers --------------------------------------------------------- */

/* Copies source and ends the copy at its first blank. */
VYRSD_API void VYR_CALL strip_blanks(const char *source, char *destination);
/* Removes one trailing line feed. */
VYRSD_API void VYR_CALL strip_newline(char *text);
/* Fills from the first NUL among the first width characters up to width - 1
 * with blanks; no terminator is written. */
VYRSD_API void VYR_CALL blank_pad(char *text, int width);
/* 1 when text holds only blanks, tabs, CR and LF (or nothing). */
VYRSD_API int VYR_CALL line_is_blank(const char *text);
/* Replaces an empty or all-blank name with "sdmol_<number>" (18 bytes). */
VYRSD_API void VYR_CALL fill_blank_name(char *name, int number);
/* Splits a comma-separated list into consecutive 81-byte slots. */
VYRSD_API void VYR_CALL parse_data_fields(const char *list, char *slots);
/* 0 for an empty text, else 1 + the number of separators. */
VYRSD_API void VYR_CALL count_tokens(const char *text, int separator, int *count);
/* Splits text at separators into the caller's buffers; returns the number of
 * tokens written (1 for an empty text). */
VYRSD_API int VYR_CALL parse_tokens(const char *text, int separator, char **tokens);

/* ---- Initialisers and release --------------------------------------------- */

/* The initialisers never allocate and always return 1. */
VYRSD_API int VYR_CALL mdl_init_header_struc(mdl_header_struc *header);
VYRSD_API int VYR_CALL mdl_init_ctab_struc(mdl_ctab_struc *ctab);
VYRSD_API int VYR_CALL init_mdl_atom_structure(mdl_atom_structure *atom);
VYRSD_API int VYR_CALL init_mdl_bond_structure(mdl_bond_structure *bond);
VYRSD_API int VYR_CALL init_mdl_data_block(mdl_data_block *block);
/* Releases the heap parts of a table and a data block (either may be null);
 * pointers become null, counts are kept. */
VYRSD_API void VYR_CALL free_mdl_mol(mdl_ctab_struc *ctab, mdl_data_block *data);
/* Releases every molecule's heap parts and mols; null does nothing. Returns 1. */
VYRSD_API int VYR_CALL free_sd(sd_struct *sd);
/* Resets properties[index]; always 1. */
VYRSD_API int VYR_CALL mdl_init_property(mdl_ctab_struc *ctab, int index);

/* ---- Data block operations ------------------------------------------------- */

/* Prepares count empty items with 1024-byte values; 0 when count < 1 or memory
 * runs out (then n_data is 0 and items null). Does not release what block held. */
VYRSD_API int VYR_CALL create_mdl_data_block(mdl_data_block *block, int count);
/* Sorts the items by field name (bytes unsigned); 0 when the block is empty. */
VYRSD_API int VYR_CALL sort_mdl_data_block(mdl_data_block *block);

/* ---- Conversions ------------------------------------------------------------ */

VYRSD_API void VYR_CALL assign_charge2_from_mdl_charge(mdl_atom_structure *atom);
VYRSD_API void VYR_CALL assign_mdl_charge_from_charge2(mdl_atom_structure *atom);
/* Radius of a two-character symbol ("C ", "Cl"); 1.7f when not found. */
VYRSD_API double VYR_CALL get_rvdw_elem(const char *pattern);

/* ---- Header block ------------------------------------------------------------- */

/* Reads the three header lines, sanitising the name. 0 at end of input or
 * for a bad number on line 2. */
VYRSD_API int VYR_CALL read_mdl_header_block(sfile *stream, mdl_header_struc *header);
VYRSD_API int VYR_CALL read_mdl_header_block_S(sfile *stream, mdl_header_struc *header,
                                               int sanitize);
/* Writes the block; a null header writes nothing. Always 1. */
VYRSD_API int VYR_CALL s_write_mdl_header_to_file(const mdl_header_struc *header,
                                                  sfile *stream);
/* 0 only when fp cannot be wrapped. */
VYRSD_API int VYR_CALL write_mdl_header_to_file(const mdl_header_struc *header, FILE *fp);

/* ---- Connection table ----------------------------------------------------------- */

/* Reads a V2000 table from the counts line through "M  END". Allocates atoms,
 * bonds and properties without releasing earlier ones. 0 on failure; release
 * the table with free_mdl_mol in every case. */
VYRSD_API int VYR_CALL read_mdl_ctab_block(sfile *stream, mdl_ctab_struc *ctab);
/* Writes the table and "M  END" (and "$$$$" when asked); "R# " atoms are written
 * as "H  " when rgroup_as_h is set. A null table writes nothing. Always 1. */
VYRSD_API int VYR_CALL s_write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, sfile *stream,
                                                int rgroup_as_h, int write_delimiter);
/* 0 only when fp cannot be wrapped. */
VYRSD_API int VYR_CALL write_mdl_ctab_to_file(const mdl_ctab_struc *ctab, FILE *fp,
                                              int rgroup_as_h, int write_delimiter);
/* Reads one property line into properties[index]. *advance becomes 1 when the
 * line took the record (it begins with "M"). 0 at end of input or a bad number. */
VYRSD_API int VYR_CALL mdl_get_property(mdl_ctab_struc *ctab, int index, sfile *stream,
                                        int *advance);

/* ---- Data block ------------------------------------------------------------------ */

/* Reads the data items of one record, keeping those named in the count
 * consecutive 81-byte slots of names, in order of first occurrence. 1 when it
 * stopped at (and consumed) a line beginning with "$"; 0 at end of file or when
 * memory runs out. Does not release what block held. */
VYRSD_API int VYR_CALL read_mdl_data_block(sfile *stream, mdl_data_block *block, int count,
                                           const char *names);
/* Takes the field name (between the last "<" and ">") and the registry number
 * (between the last "(" and ")") from a header line. The outputs hold at least
 * as many bytes as header_line is long. Always 1. */
VYRSD_API int VYR_CALL parse_mdl_data_header(const char *header_line, char *field_name,
                                             char *reg_num);
/* Consume everything through the first line beginning with "$". Always 0. */
VYRSD_API int VYR_CALL skip_mdl_data_block(sfile *stream);
VYRSD_API int VYR_CALL skip_to_next_mol(sfile *stream);
/* Writes every item that has a name or a number; a null block writes nothing.
 * Always 1. */
VYRSD_API int VYR_CALL s_write_mdl_data_block_to_file(const mdl_data_block *block,
                                                      sfile *stream);
/* 0 only when fp cannot be wrapped. */
VYRSD_API int VYR_CALL write_mdl_data_block_to_file(const mdl_data_block *block, FILE *fp);
/* The value with each "\n" turned into " | ", in a buffer of the calling
 * thread's, valid until the same thread's next call or until the thread ends;
 * never release it. */
VYRSD_API const char *VYR_CALL mdl_process_data_value(const char *text);

/* ---- Scans ------------------------------------------------------------------------- */

/* Counts molecules from the stream's position and hands the offset table
 * (count + 1 entries; entry k is where molecule k + 1 starts) to *indices,
 * after freeing what *indices held. quiet: no status reports, no interrupts. */
VYRSD_API int VYR_CALL count_molecules_in_file(sfile *stream, int **indices, int quiet);
/* The same over a path; 0 on any failure. */
VYRSD_API int VYR_CALL sdfile_count_mols(const char *path, int **indices, int quiet);
/* Offsets of every delimiter line; *count is their number. 1 built, 0 failed. */
VYRSD_API int VYR_CALL store_sd_file_positions(const char *path, int *count, int **indices);
/* One pass for the offsets and, when collect_fields is set, the distinct data
 * field names joined by "," (or "no data fields") into field_names, which the
 * caller sizes for all of them: the text is made of the file's own bytes, so
 * the file's size plus 16 bytes always suffices. */
VYRSD_API int VYR_CALL sdfile_indices_and_properties(const char *path, int *n_mols,
                                                     int **indices, int collect_fields,
                                                     char *field_names, int *n_fields,
                                                     int quiet);
VYRSD_API int VYR_CALL sdfile_indices_and_properties_fp(sfile *stream, int *n_mols,
                                                        int **indices, int collect_fields,
                                                        char *field_names, int *n_fields,
                                                        int quiet);
/* Field names only. Closes the FILE * under the handle: release the handle
 * with free_sfile afterwards, never sfclose. Always 1. */
VYRSD_API int VYR_CALL read_mdl_data_fields(sfile *stream, char *field_names, int unused,
                                            int *n_fields, int quiet);

/* ---- Writers and editors -------------------------------------------------------------- */

/* Writes one record (header, table, "M  END", "$$$$") to a new file. */
VYRSD_API int VYR_CALL write_mdl_mol_to_file(const mdl_header_struc *header,
                                             const mdl_ctab_struc *ctab, const char *path);
VYRSD_API int VYR_CALL append_mdl_mol_to_file(const mdl_header_struc *header,
                                              const mdl_ctab_struc *ctab, FILE *fp,
                                              int write_delimiter);
VYRSD_API int VYR_CALL s_append_mdl_mol_to_file(const mdl_header_struc *header,
                                                const mdl_ctab_struc *ctab, sfile *stream,
                                                int write_delimiter);
/* Copies the file at path onto the stream, then writes "$$$$\n". */
VYRSD_API void VYR_CALL s_append_to_sdfile(sfile *stream, const char *path);
VYRSD_API void VYR_CALL append_to_sdfile(FILE *fp, const char *path);
/* Appends "$$$$\n" to the file; the result of fclose (EOF when it cannot be
 * opened). */
VYRSD_API int VYR_CALL add_4dollar_line_to_file(const char *path);
/* The result of fprintf / sfprintf. */
VYRSD_API int VYR_CALL add_4dollar_line_to_file_fp(FILE *fp);
VYRSD_API int VYR_CALL s_add_4dollar_line_to_file_fp(sfile *stream);
/* Removes every line beginning with "$"; 0 when the file was replaced by the
 * filtered copy, non-zero otherwise (the file is then unchanged). */
VYRSD_API int VYR_CALL remove_4dollar_line(const char *path);

/* ---- Dumps ------------------------------------------------------------------------------ */

/* Writes the collection to "sd_struct.tmp" in the current directory. Always 1.
 * One call at a time in the process: every call writes the same file. */
VYRSD_API int VYR_CALL print_mdl_sd(const sd_struct *sd);
/* Sends the block to textport. */
VYRSD_API void VYR_CALL print_mdl_data_block(const mdl_data_block *block);

#ifdef __cplusplus
}
#endif

#endif
