// Text stream handle: reads go through a buffer of the handle's own, so that a
// line read is a memchr over memory and a seek back inside the buffer moves a
// pointer; writes go straight to the FILE * so that a host writing to the same
// stream between calls keeps its order.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VyrUtil.h"
#include "sfile_layout.hpp"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VYR_HAVE_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#endif

namespace {

#if defined(_WIN32)
using file_offset = long long;
file_offset tell_file(FILE *fp) { return _ftelli64(fp); }
int seek_file(FILE *fp, file_offset offset) { return _fseeki64(fp, offset, SEEK_SET); }
#else
using file_offset = off_t;
file_offset tell_file(FILE *fp) { return ftello(fp); }
int seek_file(FILE *fp, file_offset offset) { return fseeko(fp, offset, SEEK_SET); }
#endif

constexpr size_t kBufferSize = 256 * 1024;
// The buffer starts on a cache line, and refills read into it at multiples of
// 64 bytes: the kernel's copy into a destination that is only 16-byte aligned
// (what malloc gives for a block of this size) runs at a third of the speed
// on some machines.
constexpr size_t kAlignment = 64;
// Bytes already read that a refill keeps in front of the read position, so that
// the readers' seeks back to the start of a block usually stay in memory.
constexpr size_t kKeepBehind = 32 * 1024;
// After a seek out of the buffer the first refill reads this much, and each
// one after it twice as much, up to the whole buffer: a host that reaches one
// molecule through the offset table reads a few kilobytes, not 256.
constexpr size_t kFirstReadAfterSeek = 16 * 1024;

enum class LastOp : int32_t { none, read, write };

}  // namespace

struct sfile {
    int32_t flags;  // first and second member as sfile_layout.hpp promises
    FILE *fp;
    bool owns_fp;
    LastOp last_op;
    char *storage;  // the allocation; buffer is its first aligned byte
    char *buffer;
    size_t length;          // valid bytes in buffer
    size_t pos;             // read position inside buffer
    file_offset buf_start;  // file offset of buffer[0]
    size_t next_read;       // bytes that the next refill asks for
    bool at_eof;
};

static_assert(sizeof(sfile::flags) == sizeof(vyr_sfile::Prefix::first) &&
                  offsetof(sfile, flags) == offsetof(vyr_sfile::Prefix, first) &&
                  offsetof(sfile, fp) == offsetof(vyr_sfile::Prefix, fp),
              "the handle begins as the stream library promises");

namespace {

sfile *make_handle(FILE *fp, bool owns) {
    auto *s = static_cast<sfile *>(std::calloc(1, sizeof(sfile)));
    if (!s) return nullptr;
    s->fp = fp;
    s->owns_fp = owns;
    s->last_op = LastOp::none;
    s->next_read = kBufferSize;
    file_offset start = tell_file(fp);
    s->buf_start = start < 0 ? 0 : start;
    return s;
}

file_offset logical_position(const sfile *s) {
    return s->buf_start + static_cast<file_offset>(s->pos);
}

// Puts the FILE * at the handle's logical position and drops the read buffer,
// before a write or when the handle is given back to the host.
void sync_underlying(sfile *s) {
    if (s->last_op == LastOp::read && s->fp) {
        file_offset here = logical_position(s);
        seek_file(s->fp, here);  // also the positioning C asks for between input and output
        s->buf_start = here;
        s->length = s->pos = 0;
    }
}

bool refill(sfile *s) {
    if (!s->buffer) {
        s->storage = static_cast<char *>(std::malloc(kBufferSize + kAlignment));
        if (!s->storage) return false;
        auto address = reinterpret_cast<std::uintptr_t>(s->storage);
        s->buffer = s->storage + (kAlignment - address % kAlignment) % kAlignment;
    }
    if (s->last_op == LastOp::write) {
        // C streams need a positioning call between output and input.
        std::fflush(s->fp);
        s->buf_start = tell_file(s->fp);
        if (s->buf_start < 0) s->buf_start = 0;
        s->length = s->pos = 0;
    }
    s->last_op = LastOp::read;
    if (s->at_eof) return false;
    size_t keep = std::min(s->pos, kKeepBehind);
    size_t drop = s->pos - keep;
    // Keep a few bytes more, so that the read below lands on an aligned byte.
    drop -= std::min(drop, (kAlignment - (s->length - drop) % kAlignment) % kAlignment);
    if (drop > 0) {
        std::memmove(s->buffer, s->buffer + drop, s->length - drop);
        s->length -= drop;
        s->pos -= drop;
        s->buf_start += static_cast<file_offset>(drop);
    }
    size_t got = std::fread(s->buffer + s->length, 1,
                            std::min(kBufferSize - s->length, s->next_read), s->fp);
    s->next_read = std::min(kBufferSize, 2 * s->next_read);
    if (got == 0) {
        s->at_eof = true;
        return false;
    }
    s->length += got;
    return true;
}

}  // namespace

extern "C" {

sfile *VYR_CALL sfopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    FILE *fp = std::fopen(path, mode);
    if (!fp) return nullptr;
    sfile *s = make_handle(fp, true);
    if (!s) std::fclose(fp);
    return s;
}

int VYR_CALL sfclose(sfile *stream) {
    if (!stream) return 0;
    int result = 0;
    if (stream->fp) result = std::fclose(stream->fp);
    std::free(stream->storage);
    std::free(stream);
    return result;
}

sfile *VYR_CALL fp2sfile(FILE *fp) {
    if (!fp) return nullptr;
    return make_handle(fp, false);
}

void VYR_CALL free_sfile(sfile *stream) {
    if (!stream) return;
    sync_underlying(stream);
    std::free(stream->storage);
    std::free(stream);
}

}  // extern "C"

namespace {

#if defined(__GNUC__)
#define VYR_NOINLINE __attribute__((noinline))
#else
#define VYR_NOINLINE
#endif

// Reads of up to this many characters (the fixed-column fields) are copied
// byte by byte, which costs less than setting up memchr and memcpy for them.
constexpr size_t kShortRead = 16;

// Copies one line, or its first `wanted` characters, out of the buffer;
// returns the number of bytes copied.
inline size_t copy_short(char *to, const char *from, size_t wanted) {
    size_t n = 0;
    while (n < wanted) {
        char c = from[n];
        to[n++] = c;
        if (c == '\n') break;
    }
    return n;
}

inline size_t copy_line(char *to, const char *from, size_t wanted) {
    if (wanted <= kShortRead) return copy_short(to, from, wanted);
    const void *newline = std::memchr(from, '\n', wanted);
    size_t n =
        newline ? static_cast<size_t>(static_cast<const char *>(newline) - from) + 1 : wanted;
    std::memcpy(to, from, n);
    return n;
}

#if VYR_HAVE_SSE2
inline unsigned lowest_bit(unsigned mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// Stores the first n bytes of a block, n below 16, and the terminator after
// them, in one move of 16 bytes: the bytes behind the terminator are stored
// back as they were. Branch-free, as the lengths of short lines vary.
inline void store_below_16(char *to, __m128i block, size_t n) {
    // 16 bytes from kKept + 16 - k keep the bytes from k on.
    alignas(16) static const unsigned char kKept[32] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto kept_from = [](size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(kKept + 16 - k));
    };
    __m128i *at = reinterpret_cast<__m128i *>(to);
    __m128i old = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(kept_from(n + 1), old),
                                      _mm_andnot_si128(kept_from(n), block)));
}
#endif

// A long read that the buffer holds whole. Lines are a few dozen bytes, for
// which calling memchr and then memcpy costs more than the work: the line end
// is looked for 16 bytes at a time, and each block is stored as it is passed.
// The bytes beyond the terminator keep their values. Within sfgets, where it is the
// common case, and calling nothing itself: the refilling read below stays
// out of line.
inline char *read_long_in_buffer(char *buffer, size_t wanted, sfile *stream) {
    const char *from = stream->buffer + stream->pos;
    size_t n = 0;
#if VYR_HAVE_SSE2
    const __m128i newline = _mm_set1_epi8('\n');
    auto load = [from](size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
    };
    auto store = [buffer](size_t at, __m128i block) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + at), block);
    };
    auto newlines = [newline](__m128i block) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
    };
    // The first 16 bytes alone, as many lines are shorter; then 32 at a time.
    __m128i first = load(0);
    if (unsigned mask = newlines(first)) {
        n = lowest_bit(mask) + 1;
        if (n == 16) {
            store(0, first);
        } else {
            store_below_16(buffer, first, n);
            stream->pos += n;
            return buffer;
        }
    } else {
        store(0, first);
        size_t k = 16;
        for (; k + 32 <= wanted; k += 32) {
            __m128i low = load(k), high = load(k + 16);
            if (unsigned mask = newlines(low) | newlines(high) << 16) {
                n = k + lowest_bit(mask) + 1;
                // The bytes before k are stored already; the last 16 bytes of
                // the line complete it.
                if (n > k + 16) store(k, low);
                store(n - 16, load(n - 16));
                break;
            }
            store(k, low);
            store(k + 16, high);
        }
        if (n == 0 && k + 16 <= wanted) {
            __m128i block = load(k);
            if (unsigned mask = newlines(block)) {
                n = k + lowest_bit(mask) + 1;
                store(n - 16, load(n - 16));
            } else {
                store(k, block);
                k += 16;
            }
        }
        if (n == 0) n = k + copy_short(buffer + k, from + k, wanted - k);
    }
#else
    n = copy_line(buffer, from, wanted);
#endif
    stream->pos += n;
    buffer[n] = '\0';
    return buffer;
}

// A read that may reach the end of the buffer: refills as it goes.
VYR_NOINLINE char *read_across_refills(char *buffer, size_t wanted, sfile *stream) {
    if (wanted == 0) {
        buffer[0] = '\0';
        return buffer;
    }
    if (stream->last_op != LastOp::read && !refill(stream)) return nullptr;
    size_t got = 0;
    while (got < wanted) {
        if (stream->pos == stream->length && !refill(stream)) break;
        size_t available = std::min(stream->length - stream->pos, wanted - got);
        size_t n = copy_line(buffer + got, stream->buffer + stream->pos, available);
        got += n;
        stream->pos += n;
        if (buffer[got - 1] == '\n') break;
    }
    if (got == 0) return nullptr;
    buffer[got] = '\0';
    return buffer;
}

}  // namespace

extern "C" {

char *VYR_CALL sfgets(char *buffer, int size, sfile *stream) {
    // The common case first, with the fewest tests: a line read that the
    // buffer holds whole. It holds nothing unless the handle is reading
    // (every switch to writing or seek out of it empties it), so that no
    // look at last_op is needed.
    if (size > static_cast<int>(kShortRead) + 1 && buffer && stream && stream->fp &&
        stream->length - stream->pos >= static_cast<size_t>(size) - 1) {
        return read_long_in_buffer(buffer, static_cast<size_t>(size) - 1, stream);
    }
    if (!buffer || !stream || !stream->fp || size <= 0) return nullptr;
    size_t wanted = static_cast<size_t>(size) - 1;
    size_t left = stream->length - stream->pos;
    if (stream->last_op == LastOp::read && wanted > 0 && left >= wanted) {
        size_t n = copy_short(buffer, stream->buffer + stream->pos, wanted);
        stream->pos += n;
        buffer[n] = '\0';
        return buffer;
    }
    return read_across_refills(buffer, wanted, stream);
}

int VYR_CALL sfputs(const char *text, sfile *stream) {
    if (!text || !stream || !stream->fp) return EOF;
    sync_underlying(stream);
    stream->last_op = LastOp::write;
    return std::fputs(text, stream->fp);
}

int VYR_CALL sfprintf(sfile *stream, const char *format, ...) {
    if (!stream || !stream->fp || !format) return -1;
    sync_underlying(stream);
    stream->last_op = LastOp::write;
    va_list args;
    va_start(args, format);
    int result = std::vfprintf(stream->fp, format, args);
    va_end(args);
    return result;
}

int VYR_CALL sftell(sfile *stream) {
    if (!stream || !stream->fp) return -1;
    file_offset here =
        stream->last_op == LastOp::read ? logical_position(stream) : tell_file(stream->fp);
    if (here < 0 || here > static_cast<file_offset>(INT_MAX)) return -1;
    return static_cast<int>(here);
}

int VYR_CALL sfseek(sfile *stream, int position, int whence) {
    if (!stream || !stream->fp) return -1;
    file_offset target = position;
    if (whence == SEEK_CUR) {
        target +=
            stream->last_op == LastOp::read ? logical_position(stream) : tell_file(stream->fp);
    } else if (whence == SEEK_END) {
        sync_underlying(stream);
        if (std::fseek(stream->fp, 0, SEEK_END) != 0) return -1;
        target += tell_file(stream->fp);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (target < 0) return -1;
    if (stream->last_op == LastOp::read && target >= stream->buf_start &&
        target <= stream->buf_start + static_cast<file_offset>(stream->length)) {
        stream->pos = static_cast<size_t>(target - stream->buf_start);
        if (stream->pos < stream->length) stream->at_eof = false;
        return 0;
    }
    if (stream->last_op == LastOp::write) std::fflush(stream->fp);
    if (seek_file(stream->fp, target) != 0) return -1;
    stream->buf_start = target;
    stream->length = stream->pos = 0;
    stream->at_eof = false;
    stream->next_read = kFirstReadAfterSeek;
    return 0;
}

int VYR_CALL fileExists(const char *path) {
    if (!path) return 0;
#if defined(_WIN32)
    struct _stat64 info;  // the plain stat of 32-bit Windows fails on files over 2 GiB
    return _stat64(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
#else
    struct stat info;
    return stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
#endif
}

void VYR_CALL sanitize_molname(char *molname) {
    if (!molname) return;
    for (size_t i = 0; i < 80 && molname[i] != '\0'; ++i) {
        if (std::iscntrl(static_cast<unsigned char>(molname[i]))) molname[i] = ' ';
    }
    molname[80] = '\0';
}

}  // extern "C"
