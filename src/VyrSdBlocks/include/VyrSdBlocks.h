/* VyrSdBlocks: SD files of any size, gzip-compressed files and pipes, read
 * as blocks of whole records, each handed to VyrSdFile as a stream of its own.
 *
 * The library's offsets are 32-bit ints, so it reads files below 2 GiB. This
 * library cuts an input into blocks of about block_size bytes, each ending
 * right after a delimiter line (a line whose first character is "$", where
 * the library ends a record), and gives each block as an sfile that starts at
 * offset 0: every reader, scan and writer of VyrSdFile works on it unchanged.
 * An offset in the input is the block's start plus the offset in the block,
 * a 64-bit integer.
 *
 * Conventions:
 * - Results: 1 success, 0 failure unless a function says otherwise; after a
 *   failure vyrb_error tells why. No exception crosses the interface.
 * - Memory: what a vyrb_ function hands out is the caller's and released with
 *   the function named for it (vyrb_close, vyrb_free_block, vyrb_free_scan).
 * - The library's messages go to textport; the scans send their status
 *   reports and poll for interrupts through the host hooks of VyrKxutil.h,
 *   with the keys of the library's own scans, while the library's scans run
 *   quiet inside the blocks.
 * - Threads: an input is used by one thread at a time; a block is the
 *   caller's, and any thread may read it, one at a time. vyrb_each_block and
 *   vyrb_scan_input read the blocks on the calling thread and run the work
 *   on up to N worker threads at once (VyrSdFile's scratch buffers are per
 *   thread), so that the library's messages of a block's scan reach the
 *   sink on a worker; the status reports, the interrupt polls and done run
 *   on the calling thread, in file order. */
#ifndef VYR_SDBLOCKS_H
#define VYR_SDBLOCKS_H

#include <stdint.h>
#include <stdio.h>

#include "VyrUtil.h"

#if defined(VYRSDBLOCKS_BUILD)
#define VYRB_API VYR_DLL_EXPORT
#else
#define VYRB_API VYR_DLL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open input: a path, standard input or a FILE * of the host. Opaque. */
typedef struct vyrb_input vyrb_input;

/* How an input is cut. Zero members take the defaults. */
typedef struct vyrb_settings {
    int64_t block_size; /* bytes a block aims at; default 32 MiB */
    int64_t record_cap; /* the largest block, so the largest record read; default
                           1 GiB, at least block_size, at most VYRB_MAX_BLOCK */
} vyrb_settings;

#define VYRB_DEFAULT_BLOCK_SIZE ((int64_t)32 << 20)
#define VYRB_DEFAULT_RECORD_CAP ((int64_t)1 << 30)
/* A block and the delimiter line a scan may add stay below 2 GiB. */
#define VYRB_MAX_BLOCK ((int64_t)2147483647 - 64)

/* Opens the file at path, plain or gzip (known by its first two bytes, 1f 8b,
 * not by its name; members one after the other are read as one text). Null
 * when it cannot be opened: *error, when given, then holds the reason (as
 * strerror gives it), valid until the next call on the thread. settings may
 * be null. A FIFO or a device is read once, as a stream. */
VYRB_API vyrb_input *VYR_CALL vyrb_open_path(const char *path, const vyrb_settings *settings,
                                             const char **error);
/* Reads from a stream of the host from its position on (standard input, a
 * pipe, an open file), plain or gzip; the host keeps and closes fp. Such an
 * input is read once, front to back: rewinding and ranges fail. */
VYRB_API vyrb_input *VYR_CALL vyrb_open_stream(FILE *fp, const vyrb_settings *settings);
/* Closes what the input opened and releases it; null does nothing. */
VYRB_API void VYR_CALL vyrb_close(vyrb_input *input);

/* 1 for a gzip input (for a stream: known once its first block is read). */
VYRB_API int VYR_CALL vyrb_is_gzip(const vyrb_input *input);
/* 1 when the input can be read again from the start and in ranges (a path). */
VYRB_API int VYR_CALL vyrb_can_rewind(const vyrb_input *input);
/* Why the last call failed, or "" (for a failed read, for example "truncated
 * gzip data: the input ends inside a member"). Valid until the next call on
 * the input. */
VYRB_API const char *VYR_CALL vyrb_error(const vyrb_input *input);

/* Where a reading stands: offset is the text read so far (decompressed),
 * stored_done the bytes of the input as stored that are read, stored_size
 * their total (-1 when unknown: a stream). The status reports of the scans
 * carry a pointer to one as their context. */
typedef struct vyrb_progress {
    int64_t offset;
    int64_t stored_done;
    int64_t stored_size;
} vyrb_progress;
VYRB_API void VYR_CALL vyrb_get_progress(const vyrb_input *input, vyrb_progress *progress);

/* ---- Blocks ----------------------------------------------------------------- */

/* A block of whole records. */
typedef struct vyrb_block {
    int64_t start;  /* offset of its first byte in the text of the input */
    int64_t length; /* its bytes */
    int64_t number; /* blocks before it */
    /* 1 when it ends right after a delimiter line. Only the last block may
     * not: it holds the text after the last delimiter line, which is no
     * molecule, unless the input has no delimiter line at all (lone). */
    int delimited;
    /* 1 for the only block of an input without any delimiter line, to which
     * the library's one-molecule rule applies. */
    int lone;
    /* 1 for a record longer than record_cap, passed over (vyrb_scan_input
     * reports it through textport): stream and file are null, length is the
     * record's. */
    int oversized;
    sfile *stream; /* the block's bytes from offset 0 */
    FILE *file;    /* the FILE * under stream, to copy the bytes from; never close
                      it. Reading it moves stream: use one of the two */
    void *owner;   /* the library's */
} vyrb_block;

/* The next block of a front-to-back reading: 1 with *block set, 0 at the end
 * of the input (*block null), -1 on failure (vyrb_error). The first call
 * starts at the beginning. A file without any delimiter line is one block up
 * to record_cap, and refused beyond it. */
VYRB_API int VYR_CALL vyrb_next_block(vyrb_input *input, vyrb_block **block);
/* Starts the front-to-back reading again at the beginning. 0 for a stream. */
VYRB_API int VYR_CALL vyrb_rewind(vyrb_input *input);
/* The text [start, end) as a block of its own (end -1: through the first
 * delimiter line at or after start, or to the end of the input), reachable at
 * any time, also during a reading, which it leaves as it was. In a gzip input
 * it starts from the nearest checkpoint of the compressed data (one every 4
 * MiB of text, kept in memory from the first reading over that part).
 * The block is delimited when its last line begins with "$" (so its scan
 * counts the record that line ends, and the text after the last delimiter
 * line as none); lone is 0, since only a reading of the whole input knows.
 * Null on failure (vyrb_error), and always for a stream. */
VYRB_API vyrb_block *VYR_CALL vyrb_read_range(vyrb_input *input, int64_t start, int64_t end);
/* Releases a block and its stream; null does nothing. */
VYRB_API void VYR_CALL vyrb_free_block(vyrb_block *block);

/* Calls work(block, user) for every block of a front-to-back reading, from the
 * start, on up to jobs threads at once (jobs < 1: one per core), and
 * done(block, result, user) on the calling thread for each block in file
 * order, with the pointer that work returned. done returns 0 to stop: no done
 * call follows, and the results of blocks read ahead go to discard(result,
 * user), which may be null. Each block is released after its done call.
 * Returns 1 when the input was read through, 0 when done stopped it, -1 on
 * failure (vyrb_error; every block before the failure has had its done call). */
typedef void *(VYR_CALL *vyrb_work_fn)(const vyrb_block *block, void *user);
typedef int(VYR_CALL *vyrb_done_fn)(const vyrb_block *block, void *result, void *user);
typedef void(VYR_CALL *vyrb_discard_fn)(void *result, void *user);
VYRB_API int VYR_CALL vyrb_each_block(vyrb_input *input, int jobs, vyrb_work_fn work,
                                      vyrb_done_fn done, vyrb_discard_fn discard, void *user);

/* ---- Scans ------------------------------------------------------------------ */

/* What the library's one-pass scan (sdfile_indices_and_properties_fp) tells
 * of the whole input, block by block. */
typedef struct vyrb_scan {
    int64_t molecules;  /* as the library counts them */
    int64_t delimiters; /* delimiter lines: molecules, or 0 for a lone molfile */
    /* molecules + 1 entries (malloc): entry k where molecule k + 1 starts;
     * entry molecules where the text after the last delimiter line begins, or
     * the end of the input */
    int64_t *offsets;
    int64_t length; /* bytes of text read */
    /* when collected: the distinct data-field names in order of first
     * occurrence joined by "," as the library writes them ("no data fields"
     * when none), malloc; else null */
    char *field_names;
    int64_t n_fields;  /* the names, counted between the commas of the text (a
                          name that holds a comma counts twice, where the
                          library's scan counts it once) */
    int64_t oversized; /* records passed over (each counted as a molecule) */
    int partial;       /* stopped by an interrupt: what was found up to that poll */
} vyrb_scan;

/* Scans the input from the start: the library's scan of each block, quiet,
 * on up to jobs threads (jobs < 1: one per core); the status reports of the
 * library's counting scan ("SDFILE_CHECKING_NMOLS", then "SDFILE_MOL_NUMBER"
 * with an interrupt poll after every 5000 molecules, and the end reports),
 * unless quiet, with a vyrb_progress as their context. After an interrupt
 * the scan holds the first multiple of 5000 molecules, their offsets and
 * the names before the last of their delimiter lines, as the library's scan
 * gives them. The text after the last delimiter line is scanned with a
 * delimiter line added, so that it is no molecule while its field names are
 * listed, as in the library. 1 on success (also when interrupted), 0 on failure
 * (vyrb_error); release *scan with vyrb_free_scan in either case. */
VYRB_API int VYR_CALL vyrb_scan_input(vyrb_input *input, int collect_fields, int jobs, int quiet,
                                      vyrb_scan *scan);
/* The same of one block alone, quiet, on any thread: its molecules (none in
 * the text after the last delimiter line; one for an oversized record, which
 * it reports through textport), their offsets in the input (length: the end
 * of the block) and its field names. 0 when memory runs out or the library's
 * scan fails; release *scan with vyrb_free_scan in either case. */
VYRB_API int VYR_CALL vyrb_scan_block(const vyrb_block *block, int collect_fields, vyrb_scan *scan);
/* Releases the scan's arrays and clears it. */
VYRB_API void VYR_CALL vyrb_free_scan(vyrb_scan *scan);

/* ---- Tables ----------------------------------------------------------------- */

/* What a data value is as a number, by the forms of the library's field
 * readers: optional blanks, an optional sign, digits with an optional
 * fraction (".5" and "5." too) and an optional exponent, optional blanks.
 * Nothing else: no "nan", "inf", "1_000" or hex. A value whose digits begin
 * with a zero followed by another digit ("007", "00.5") is kept apart: an
 * identifier rather than a number. */
enum {
    VYRB_VALUE_TEXT = 0,
    VYRB_VALUE_INTEGER = 1,     /* integer holds it, real the same as a double */
    VYRB_VALUE_REAL = 2,        /* real holds it (an integer beyond int64 too) */
    VYRB_VALUE_LEADING_ZERO = 3 /* a number in form, with a zero before a digit */
};

/* The records of a reading as columns. Texts lie in pools: each text
 * followed by a NUL byte, one after the other (a text of the library never
 * holds a NUL), so that a host splits a pool once. All arrays are malloc'd
 * and released with vyrb_free_table; an array of no entries may be null. */
typedef struct vyrb_table {
    int64_t records;
    int64_t *offsets;          /* of each record in the input */
    int64_t *lengths;          /* bytes of the record, through its delimiter line */
    int64_t *molblock_lengths; /* bytes from its start through its end line ("M  END")
                                  and that line's end; 0 when it has none */
    int32_t *failed; /* 1 when the header or connection-table reader fails on it */
    char *names;     /* pool: the name of each record, line 1 as the header reader takes it */
    int64_t names_size;
    char *messages; /* pool: the library's messages while each record was read, "" when none;
                       for a failed record never "" */
    int64_t messages_size;
    int64_t fields;     /* distinct data-field names, in order of first occurrence */
    char *field_names;  /* pool of them */
    int64_t field_names_size;
    int64_t items;          /* data items of all records, in file order */
    int64_t *item_records;  /* the record of each item, counted from 0 */
    int32_t *item_fields;   /* the field of each item, counted from 0 */
    char *values;           /* pool: each item's value, its lines joined by "\n" */
    int64_t values_size;
    int8_t *item_kinds;     /* VYRB_VALUE_... of each value */
    int64_t *item_integers; /* the value of an integer, else 0 */
    double *item_reals;     /* the value of a number, else 0 */
    char *molblocks; /* pool, with VYRB_TABLE_MOLBLOCKS: each record's text through its end
                        line, as it stands; else null */
    int64_t molblocks_size;
} vyrb_table;

/* Flags of vyrb_read_table. */
#define VYRB_TABLE_MOLBLOCKS 1

/* Called on the calling thread after each block, in file order, with the
 * records so far; returns 0 to stop the reading there. */
typedef int(VYR_CALL *vyrb_table_progress_fn)(int64_t records, const vyrb_progress *progress,
                                              void *user);

/* Reads the records of the input into *table: each record's extent, name and
 * molblock, whether the library reads its header and connection table, the
 * messages of that reading, and its data items as read_mdl_data_block keeps
 * them. The records are those that the library's scan counts. The name and
 * the items are read even where header line 2 or the connection table fails.
 * start 0 and end -1: the whole input, block by block on up to jobs threads
 * (jobs < 1: one per core); otherwise the text [start, end) of a path, which
 * begins and ends at record starts, cut into blocks as the whole input is and
 * read on up to jobs threads the same way, of which the records that end with
 * their delimiter line count. fields: the
 * n_fields names wanted, their items alone read and numbered in that order;
 * null for every field. max_records < 0: no limit. flags: VYRB_TABLE_... or 0.
 * progress may be null.
 * Messages are caught while a record is read when the host has set
 * vyrb_message_sink as the sink. 1 on success, 0 when stopped by progress
 * (the table holds the records so far), -1 on failure (vyrb_error); release
 * *table with vyrb_free_table in every case. */
VYRB_API int VYR_CALL vyrb_read_table(vyrb_input *input, int64_t start, int64_t end, int jobs,
                                      const char *const *fields, int64_t n_fields,
                                      int64_t max_records, int flags,
                                      vyrb_table_progress_fn progress, void *user,
                                      vyrb_table *table);
/* Releases the table's arrays and clears it; null does nothing. */
VYRB_API void VYR_CALL vyrb_free_table(vyrb_table *table);
/* The number class of a value (VYRB_VALUE_...), with *integer and *real set
 * as the table sets them; either may be null. */
VYRB_API int VYR_CALL vyrb_classify_value(const char *value, int64_t *integer, double *real);

/* ---- Messages --------------------------------------------------------------- */

/* A textport sink (set it with textport_set_sink, user null): on a thread
 * that catches messages (vyrb_read_table's workers while they read a record,
 * or between vyrb_catch_messages and vyrb_caught_messages) the message is
 * kept for that thread; elsewhere it goes to standard error. */
VYRB_API void VYR_CALL vyrb_message_sink(const char *message, void *user);
/* Starts catching the calling thread's messages. */
VYRB_API void VYR_CALL vyrb_catch_messages(void);
/* Stops catching and returns what was caught, joined ("" when nothing), malloc'd,
 * released with free; null when memory runs out. */
VYRB_API char *VYR_CALL vyrb_caught_messages(void);

#ifdef __cplusplus
}
#endif

#endif
