/* Text stream library: buffered reading, pass-through writing. */
#ifndef VYR_UTIL_H
#define VYR_UTIL_H

#include <stdio.h>

#include "VyrPlatformExport.h"

#if defined(VYRUTIL_BUILD)
#define VYRUTIL_API VYR_DLL_EXPORT
#else
#define VYRUTIL_API VYR_DLL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle. Its first member is a 32-bit int and its second the FILE *
 * underneath; nothing else of its layout is promised. */
typedef struct sfile sfile;

/* Opens a file; null on failure. Modes as fopen ("rb", "wb", "ab"). */
VYRUTIL_API sfile *VYR_CALL sfopen(const char *path, const char *mode);
/* Closes the file and releases the handle; null does nothing. 0 on success. */
VYRUTIL_API int VYR_CALL sfclose(sfile *stream);
/* Wraps a stream the host owns; null when fp is null or memory runs out. */
VYRUTIL_API sfile *VYR_CALL fp2sfile(FILE *fp);
/* Releases a handle made by fp2sfile without closing the host's stream, which
 * is left at the handle's position; null does nothing. */
VYRUTIL_API void VYR_CALL free_sfile(sfile *stream);
/* As fgets: at most size - 1 characters, stops after a line feed (kept), a
 * carriage return is kept too; null at end of input. */
VYRUTIL_API char *VYR_CALL sfgets(char *buffer, int size, sfile *stream);
/* Writes the text unchanged; as fputs. */
VYRUTIL_API int VYR_CALL sfputs(const char *text, sfile *stream);
/* printf-style output; the result as fprintf gives it. */
VYRUTIL_API int VYR_CALL sfprintf(sfile *stream, const char *format, ...)
#if defined(__GNUC__) && !defined(__clang__) && defined(_WIN32)
    __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Current byte offset; -1 on failure or when it does not fit a 32-bit int. */
VYRUTIL_API int VYR_CALL sftell(sfile *stream);
/* Moves to a position (whence as fseek; the library passes 0). 0 on success. */
VYRUTIL_API int VYR_CALL sfseek(sfile *stream, int position, int whence);
/* Non-zero when a regular file exists at path. */
VYRUTIL_API int VYR_CALL fileExists(const char *path);
/* Turns control characters of a molecule name into blanks, in place; the name
 * stays terminated within its 81 bytes. */
VYRUTIL_API void VYR_CALL sanitize_molname(char *molname);

#ifdef __cplusplus
}
#endif

#endif
