// SD file writers and editors: whole molecules written or appended, a file
// copied onto an output, delimiter lines added to or stripped from a file.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "internal.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyr {

FILE *open_unfollowed(const char *path, unsigned mode) {
#if defined(_WIN32)
    (void)mode;
    return std::fopen(path, "wb");
#else
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
#if defined(O_NOFOLLOW)
    flags |= O_NOFOLLOW;  // a link in its place makes the open fail
#endif
    int fd = open(path, flags, static_cast<mode_t>(mode));
    if (fd < 0) return nullptr;
    FILE *fp = fdopen(fd, "wb");
    if (!fp) {
        close(fd);
        std::remove(path);  // not left behind empty
    }
    return fp;
#endif
}

}  // namespace vyr

namespace {

// Bytes read at a time by the file copies. Lines longer than this are copied
// in several chunks.
constexpr size_t kChunk = 8192;

// One record: header block, connection table up to "M  END" and, on request,
// the delimiter. R-group atoms are always written as hydrogen. A missing
// connection table writes nothing for the table, but a delimiter that was
// asked for still closes the record, so that the records after it stay apart.
void write_molecule(const mdl_header_struc *header, const mdl_ctab_struc *ctab, sfile *stream,
                    int write_delimiter) {
    s_write_mdl_header_to_file(header, stream);
    if (ctab) {
        s_write_mdl_ctab_to_file(ctab, stream, 1, write_delimiter);
    } else if (write_delimiter) {
        sfputs(vyr::kDelimiterLine, stream);
    }
}

// Copies every byte of `in` to `write(data, size)` (false on a write error).
// With drop_delimiters, a line whose first byte is "$" is left out whole, its
// line end included, however many chunks it spans. False on a read or write
// error; *last receives the last byte written, or stays as it was.
template <class Write>
bool copy_lines(FILE *in, bool drop_delimiters, Write &&write, int *last) {
    char chunk[kChunk];
    bool at_line_start = true;
    bool dropping = false;
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        for (size_t begin = 0; begin < got;) {
            if (at_line_start) {
                dropping = drop_delimiters &&
                           vyr::is_delimiter_line(std::string_view(chunk + begin, got - begin));
            }
            const void *newline = std::memchr(chunk + begin, '\n', got - begin);
            size_t end =
                newline ? static_cast<size_t>(static_cast<const char *>(newline) - chunk) + 1 : got;
            if (!dropping) {
                if (!write(chunk + begin, end - begin)) return false;
                if (last) *last = static_cast<unsigned char>(chunk[end - 1]);
            }
            at_line_start = newline != nullptr;
            begin = end;
        }
    }
    return !std::ferror(in);
}

// sfputs stops at a NUL byte; the copy keeps the text unchanged, NUL bytes
// included.
void put_bytes(sfile *stream, const char *data, size_t size) {
    while (size > 0) {
        const void *nul = std::memchr(data, '\0', size);
        size_t run = nul ? static_cast<size_t>(static_cast<const char *>(nul) - data) : size;
        if (run > 0) sfprintf(stream, "%.*s", static_cast<int>(run), data);
        if (!nul) return;
        sfprintf(stream, "%c", '\0');
        data += run + 1;
        size -= run + 1;
    }
}

// Opens the copy of remove_4dollar_line for writing, emptied or created. A
// symbolic link of that name is removed and never followed: writing through it
// would empty and overwrite whatever file it points to. The copy takes the
// permissions of the file it replaces, so that a private file stays private.
FILE *create_copy(const char *name, FILE *original) {
#if defined(_WIN32)
    (void)original;
    return std::fopen(name, "wb");
#else
    struct stat info;
    if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode) && unlink(name) != 0) return nullptr;
    FILE *fp = vyr::open_unfollowed(name, 0600);
    if (!fp) return nullptr;
    struct stat original_info;
    if (fstat(fileno(original), &original_info) == 0) {
        fchmod(fileno(fp), original_info.st_mode & 07777);
    }
    return fp;
#endif
}

// Puts the copy in place of the given file: 0 on success, as rename.
int replace_file(const char *copy, const char *path) {
#if defined(_WIN32)
    // rename on Windows refuses an existing target, which here always exists.
    return MoveFileExA(copy, path, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
#else
    return std::rename(copy, path);
#endif
}

}  // namespace

extern "C" {

int VYR_CALL write_mdl_mol_to_file(const mdl_header_struc *header, const mdl_ctab_struc *ctab,
                                   const char *path) {
    FILE *fp = path ? std::fopen(path, "wb") : nullptr;
    if (!fp) {
        textport("Error opening file: %s\n", path ? path : "(null)");
        return 0;
    }
    // Through a wrapper of a stream of its own, so that a write that failed
    // (a full disk, a file size limit) is seen and not reported as written.
    vyr::with_wrapped_stream(fp, [&](sfile *stream) {
        write_molecule(header, ctab, stream, 1);
        return 1;
    });
    bool written = !std::ferror(fp);
    written = std::fclose(fp) == 0 && written;
    if (!written) {
        textport("Error writing file: %s\n", path);
        return 0;
    }
    return 1;
}

int VYR_CALL append_mdl_mol_to_file(const mdl_header_struc *header, const mdl_ctab_struc *ctab,
                                    FILE *fp, int write_delimiter) {
    return vyr::with_wrapped_stream(fp, [&](sfile *stream) {
        write_molecule(header, ctab, stream, write_delimiter);
        return 1;
    });
}

int VYR_CALL s_append_mdl_mol_to_file(const mdl_header_struc *header, const mdl_ctab_struc *ctab,
                                      sfile *stream, int write_delimiter) {
    if (!stream) {
        textport("Error appending to file\n");
        return 0;
    }
    write_molecule(header, ctab, stream, write_delimiter);
    return 1;
}

void VYR_CALL s_append_to_sdfile(sfile *stream, const char *path) {
    if (!path || !stream) return;
    FILE *in = std::fopen(path, "rb");
    if (!in) {
        textport("?Could not open file \"%s\"\n", path);
        return;
    }
    int last = -1;  // nothing copied yet
    bool copied = copy_lines(
        in, false,
        [stream](const char *data, size_t size) {
            put_bytes(stream, data, size);
            return true;
        },
        &last);
    // What opens but cannot be read at all (a directory) is a file that
    // cannot be opened: a delimiter alone would add an empty record.
    if (!copied && last == -1) {
        textport("?Could not open file \"%s\"\n", path);
        std::fclose(in);
        return;
    }
    // The delimiter must begin a line of its own, also after a last line
    // without a line end.
    if (last != -1 && last != '\n') sfputs("\n", stream);
    sfputs(vyr::kDelimiterLine, stream);
    std::fclose(in);
}

void VYR_CALL append_to_sdfile(FILE *fp, const char *path) {
    vyr::with_wrapped_stream(fp, [&](sfile *stream) {
        s_append_to_sdfile(stream, path);
        return 1;
    });
}

int VYR_CALL add_4dollar_line_to_file(const char *path) {
    if (!path) return EOF;
    // A delimiter glued to a last line without line end ("M  END$$$$") would
    // not be a line of its own, and the record would run into the next one.
    bool needs_line_end = false;
    if (FILE *existing = std::fopen(path, "rb")) {
        if (std::fseek(existing, -1, SEEK_END) == 0) needs_line_end = std::fgetc(existing) != '\n';
        std::fclose(existing);
    }
    FILE *fp = std::fopen(path, "ab");
    if (!fp) return EOF;
    std::fprintf(fp, "%s%s", needs_line_end ? "\n" : "", vyr::kDelimiterLine);
    return std::fclose(fp);
}

int VYR_CALL add_4dollar_line_to_file_fp(FILE *fp) {
    if (!fp) return -1;
    return std::fprintf(fp, "%s", vyr::kDelimiterLine);
}

int VYR_CALL s_add_4dollar_line_to_file_fp(sfile *stream) {
    return sfprintf(stream, "%s", vyr::kDelimiterLine);
}

int VYR_CALL remove_4dollar_line(const char *path) {
    if (!path) return -1;
    char copy_name[1024];
    int length = std::snprintf(copy_name, sizeof copy_name, "%s_new", path);
    if (length < 0 || static_cast<size_t>(length) >= sizeof copy_name) return -1;

    FILE *in = std::fopen(path, "rb");
    if (!in) return -1;
    FILE *out = create_copy(copy_name, in);
    if (!out) {
        std::fclose(in);
        return -1;
    }
    bool copied = copy_lines(
        in, true,
        [out](const char *data, size_t size) { return std::fwrite(data, 1, size, out) == size; },
        nullptr);
    std::fclose(in);
    copied = !std::ferror(out) && copied;
    copied = std::fclose(out) == 0 && copied;
    // Only a complete copy may take the place of the given file.
    if (!copied) {
        std::remove(copy_name);
        return -1;
    }
    return replace_file(copy_name, path);
}

}  // extern "C"
