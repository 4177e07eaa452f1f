// Helpers shared by the library's sources; nothing here is exported.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "VyrSdFile.h"
#include "VyrUtil.h"

// For the small steps of a hot loop (the block readers' cut of a line in
// memory converts a dozen fields in a row), where calls would cost as much as
// the work.
#if defined(__GNUC__)
#define VYR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VYR_ALWAYS_INLINE inline
#endif

namespace vyr {

// Scratch lines of the field readers (field_input.cpp), one pair per thread,
// so that threads reading different streams never share them.
extern thread_local char field_buffer[88];
extern thread_local char line_buffer[6000];
// The widest numeric field: what field_buffer holds besides the terminator.
constexpr int kMaxNumericWidth = static_cast<int>(sizeof field_buffer) - 1;

// The steps of a field read, shared by the field readers and the scans that
// read whole lines.
//
// read_piece: one sfgets of at most size - 1 characters; the number of bytes
// taken in, or -1 at end of input. A NUL byte inside the line hides the rest
// from strlen, so the count comes from the stream positions before and after
// the read, and a line end behind a NUL is still seen; piece_length falls
// back on strlen only where positions fail (past 2 GiB).
inline long piece_length(const char *text, int before, int after) {
    if (before >= 0 && after > before) return static_cast<long>(after - before);
    return static_cast<long>(std::strlen(text));
}
inline long read_piece(char *text, int size, sfile *stream) {
    int before = sftell(stream);
    if (!sfgets(text, size, stream)) return -1;
    return piece_length(text, before, before >= 0 ? sftell(stream) : -1);
}
// read_piece for a reader that keeps the stream position itself: *position
// is where the piece begins (-1: unknown) and, on return, where it ended, as
// sftell gives it. With `count`, strlen gives the count whenever it cannot
// miss a byte (the piece ends in its LF or fills the buffer); otherwise, at
// end of input or where a NUL byte may hide the LF, and always without
// `count`, the count comes from sftell.
inline long read_counted_piece(char *text, int size, sfile *stream, int *position,
                               bool count = true) {
    int before = *position;
    if (!sfgets(text, size, stream)) return -1;
    if (count && before >= 0) {
        long n = static_cast<long>(std::strlen(text));
        if (n > 0 && (text[n - 1] == '\n' || n == size - 1)) {
            long long after = static_cast<long long>(before) + n;
            *position = after <= INT_MAX ? static_cast<int>(after) : -1;
            return n;
        }
    }
    int after = sftell(stream);
    *position = after;
    return piece_length(text, before, after);
}
// The line end of a piece of n bytes: a CR as the second-to-last byte and
// what follows it, else a final LF. Where it begins, or -1 when there is none.
inline long line_end_in(const char *text, long n) {
    if (n >= 2 && text[n - 2] == '\r') return n - 2;
    if (n >= 1 && text[n - 1] == '\n') return n - 1;
    return -1;
}
// Removes the line end of a piece of n bytes; 1 when there was one.
inline int cut_line_end(char *text, long n) {
    long end = line_end_in(text, n);
    if (end < 0) return 0;
    text[end] = '\0';
    return 1;
}

// Consumes the rest of the current line however long it is; get_eol alone
// stops after 5999 characters and would leave the tail to be read as a line of
// its own. Same results as get_eol: 0 only when nothing was left to read.
int skip_rest_of_line(sfile *stream, int *eol);

// How reading a line's first columns ended.
enum class LineHead {
    none,         // end of input before the line
    ended,        // the line end was read, in the columns or after them
    unended,      // a last line without line end, wholly within the columns
    rest_unended  // a last line without line end, longer than the columns
};

// Reads a line's first `width` columns into text (width + 1 bytes), line end
// cut, and consumes the rest of the line however long. A CR in the last
// column followed by the LF alone belongs to the line end and is cut too, so
// that a line of width - 1 columns ended by CR LF reads as with LF alone.
LineHead read_line_columns(char *text, int width, sfile *stream);

// read_line_columns for readers that look at a line's first characters only:
// false at end of input.
inline bool read_line_head(char *text, int width, sfile *stream) {
    return read_line_columns(text, width, stream) != LineHead::none;
}

// Goes back to a position noted with sftell for a second read of the same
// lines. Positions are 32-bit: past 2 GiB sftell gives -1, and a stream that
// cannot seek may not get there either; reading on would then parse the wrong
// lines, so the reader reports it and fails instead.
bool return_to(sfile *stream, int position);

// ---- Lines of the format that every reader and scan knows by their start.

// A line whose first character is "$" closes a record, whatever follows;
// the writers write it in this form.
constexpr char kDelimiterLine[] = "$$$$\n";
inline bool is_delimiter_line(std::string_view line) { return !line.empty() && line[0] == '$'; }
// "M  END", or "M END" as some writers put it, closes a connection table.
inline bool is_end_line(std::string_view line) {
    // The first character alone turns most lines away.
    return !line.empty() && line[0] == 'M' &&
           (line.substr(0, 6) == "M  END" || line.substr(0, 5) == "M END");
}
// A line of nothing but blanks, tabs, CR and LF, or of nothing (line_is_blank).
inline bool is_blank_line(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}
// A line whose first character is ">" opens a data item.
inline bool is_data_header_line(std::string_view line) { return !line.empty() && line[0] == '>'; }

// ---- Data items.

// One field name: the width of a data item's field name, terminator included.
// Hosts pass wanted names in slots of this size, and the scans list them so.
constexpr size_t kNameSlot = sizeof(mdl_data_item::field_name);
static_assert(kNameSlot == 81, "a field name holds 80 characters and its terminator");

// A name slot holds exactly name (80 characters at most): its bytes, then
// the terminator. No byte behind the slot's terminator is read.
inline bool slot_holds(const char *slot, std::string_view name) {
    return std::memcmp(slot, name.data(), name.size()) == 0 && slot[name.size()] == '\0';
}

// The field name and the registry number of a data header line as
// parse_mdl_data_header takes them out, as views into the line
// (data_block.cpp).
struct DataHeader {
    std::string_view field_name;
    std::string_view reg_num;
};
DataHeader split_data_header(std::string_view line);

// The bucket where read_mdl_data_block begins its search for name among
// count wanted names (data_block.cpp); tests choose names that collide.
size_t wanted_name_bucket(std::string_view name, int count);

// The value capacity that a prepared data item starts with.
constexpr int kInitialValueSize = 1024;

// count items, each with an empty value of kInitialValueSize and empty texts;
// all or nothing: on a failed allocation everything taken is released and
// null comes back. count must be at least 1.
mdl_data_item *prepare_data_items(int count);

// The capacity a data value of total characters grows to (x 1.4 + 20), or 0
// when that would not fit an item's value_size (molfile_blocks.cpp).
int grown_value_size(long long total);

// The block readers and the scans cut the fields of an ordinary line out of
// memory and read any other line field by field, through the exported
// readers, which stay the reference. Tests and the differential fuzz target
// turn the fast path off to compare the two; hosts cannot reach the switch.
// The switch is the process's, read on every line and never written by the
// library: a test sets it while no other thread reads, and the lines pay for
// no thread-local lookup.
namespace fast_path {
inline bool enabled = true;
}  // namespace fast_path

// Every heap block of the library comes from these, so that tests can make any
// one allocation fail. The hook costs one branch when unused. Its counters
// are per thread: a test sets them on the thread that runs the operation, and
// the allocations of other threads neither count nor fail there.
namespace alloc_hook {
inline thread_local long fail_at = -1;  // index of the allocation that fails; -1: none
inline thread_local long count = 0;     // allocations requested so far
inline bool fail_now() { return count++ == fail_at; }
}  // namespace alloc_hook

inline void *allocate(size_t bytes) {
    return alloc_hook::fail_now() ? nullptr : std::malloc(bytes);
}
inline void *reallocate(void *block, size_t bytes) {
    return alloc_hook::fail_now() ? nullptr : std::realloc(block, bytes);
}

// count elements of T, counts from a file checked so that count * sizeof(T)
// cannot wrap on 32-bit targets; null for a count below 1 or too large.
template <class T>
T *allocate_array(long long count) {
    if (count < 1 || static_cast<unsigned long long>(count) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(allocate(static_cast<size_t>(count) * sizeof(T)));
}
template <class T>
T *reallocate_array(T *block, long long count) {
    if (count < 1 || static_cast<unsigned long long>(count) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(reallocate(block, static_cast<size_t>(count) * sizeof(T)));
}

// Opens a file for writing ("wb"), created with mode (less the umask) or
// emptied, without following a symbolic link in its place: the open then
// fails, so that a link planted in a shared directory cannot redirect the
// write onto another file. Windows links are not looked at.
FILE *open_unfollowed(const char *path, unsigned mode);

// The FILE * twin of an s_ writer: wraps the host's stream for the call and
// releases the wrapper whatever happened; 0 when no wrapper could be made.
template <class Write>
int with_wrapped_stream(FILE *fp, Write &&write) {
    struct Wrapper {
        sfile *stream;
        ~Wrapper() { free_sfile(stream); }
    } wrapper{fp2sfile(fp)};
    return wrapper.stream ? write(wrapper.stream) : 0;
}

}  // namespace vyr
