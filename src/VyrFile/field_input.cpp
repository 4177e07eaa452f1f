// Fixed-column field input and small text helpers.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <locale.h>
#endif

#include "VyrPort.h"
#include "VyrSdFile.h"
#include "internal.hpp"
#include "plain_numbers.hpp"

namespace vyr {

thread_local char field_buffer[88];
thread_local char line_buffer[6000];

namespace {

// strtod as in the C locale, whatever locale the host has set: the numbers of
// a file have "." as their decimal point.
double strtod_c_locale(const char *text, char **end) {
#if defined(__GLIBC__)
    // Made once and kept to the end of the process.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (c_locale) return strtod_l(text, end, c_locale);
    return std::strtod(text, end);
#else
    // Elsewhere (mingw's strtod follows the locale too, and the C runtime's
    // _strtod_l knows fewer forms than strtod): with a one-character decimal
    // point other than ".", the two characters swap places in a copy, so that
    // the locale's strtod reads the copy as the C locale reads the text.
    const char *point = std::localeconv()->decimal_point;
    size_t length = std::strlen(text);
    char copy[sizeof field_buffer];
    if (point[0] == '.' || point[0] == '\0' || point[1] != '\0' || length >= sizeof copy) {
        return std::strtod(text, end);
    }
    for (size_t i = 0; i <= length; ++i) {
        copy[i] = text[i] == '.' ? point[0] : text[i] == point[0] ? '.' : text[i];
    }
    char *copy_end = nullptr;
    double number = std::strtod(copy, &copy_end);
    *end = const_cast<char *>(text) + (copy_end - copy);
    return number;
#endif
}

void report_not_a_number(const char *text) { textport("\"%s\" is not a number\n", text); }

// Reads a field of the given width and cuts its line end.
inline bool read_field(char *text, int width, sfile *stream, int *eol) {
    *eol = 0;
    long n = read_piece(text, width + 1, stream);
    if (n < 0) return false;
    *eol = cut_line_end(text, n);
    return true;
}

}  // namespace

bool return_to(sfile *stream, int position) {
    if (position >= 0 && sfseek(stream, position, 0) == 0) return true;
    textport("Error: cannot go back to an earlier position of the SD file\n");
    return false;
}

int skip_rest_of_line(sfile *stream, int *eol) {
    if (!get_eol(stream, eol)) return 0;
    while (!*eol && get_eol(stream, eol)) {
    }
    return 1;
}

LineHead read_line_columns(char *text, int width, sfile *stream) {
    int eol = 0;
    if (!read_field(text, width, stream, &eol)) return LineHead::none;
    if (eol) return LineHead::ended;
    // One byte first: a lone LF after a CR in the last column makes the CR
    // part of the line end.
    char next[2];
    if (!read_field(next, 1, stream, &eol)) return LineHead::unended;
    if (eol) {
        size_t length = std::strlen(text);
        if (length == static_cast<size_t>(width) && text[width - 1] == '\r') text[width - 1] = '\0';
        return LineHead::ended;
    }
    skip_rest_of_line(stream, &eol);
    return eol ? LineHead::ended : LineHead::rest_unended;
}

}  // namespace vyr

using vyr::field_buffer;
using vyr::line_buffer;

extern "C" {

namespace vyr {
namespace {

// The calling thread's scratch lines, looked up once by each read. Out of
// line, so that a read keeps the address in a register: the compiler would
// otherwise look the thread's block up again after each call the read makes.
[[gnu::noinline]] char *thread_field_buffer() { return field_buffer; }
[[gnu::noinline]] char *thread_line_buffer() { return line_buffer; }

}  // namespace
}  // namespace vyr

int VYR_CALL get_int_from_file(int *value, int width, sfile *stream, int *eol) {
    int unused_eol;
    if (!eol) eol = &unused_eol;
    char *text = vyr::thread_field_buffer();
    if (!vyr::read_field(text, std::min(width, vyr::kMaxNumericWidth), stream, eol)) {
        textport("eof end-of-file found\n");
        return 0;
    }
    if (vyr::plain_integer(text, value)) return 1;
    char *end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 10);
    // A number outside 32 bits is refused rather than stored wrapped.
    if (end == text || *end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        *value = 0;
        vyr::report_not_a_number(text);
        return 0;
    }
    *value = static_cast<int>(number);
    return 1;
}

int VYR_CALL get_real_from_file(double *value, int width, sfile *stream, int *eol) {
    int unused_eol;
    if (!eol) eol = &unused_eol;
    char *text = vyr::thread_field_buffer();
    if (!vyr::read_field(text, std::min(width, vyr::kMaxNumericWidth), stream, eol)) {
        return 0;
    }
    if (vyr::plain_real(text, value)) return 1;
    char *end = nullptr;
    double number = vyr::strtod_c_locale(text, &end);
    if (end == text || *end != '\0') {
        *value = 0.0;
        vyr::report_not_a_number(text);
        return 0;
    }
    *value = number;
    return 1;
}

int VYR_CALL get_string_from_file(char *buffer, int width, sfile *stream, int *eol) {
    int unused_eol;
    if (!eol) eol = &unused_eol;
    return vyr::read_field(buffer, width, stream, eol) ? 1 : 0;
}

int VYR_CALL get_eol(sfile *stream, int *eol) {
    int unused_eol;
    if (!eol) eol = &unused_eol;
    *eol = 0;
    char *line = vyr::thread_line_buffer();
    long n = vyr::read_piece(line, static_cast<int>(sizeof line_buffer), stream);
    if (n < 0) return 0;
    if (n > 0 && line[n - 1] == '\n') *eol = 1;
    return 1;
}

// ---- Text helpers ----------------------------------------------------------

}  // extern "C"

namespace vyr {
namespace {

// A separator is passed as an int of which only the low 8 bits count.
bool is_separator(char c, int separator) {
    return static_cast<unsigned char>(c) == static_cast<unsigned char>(separator & 0xFF);
}

}  // namespace
}  // namespace vyr

extern "C" {

void VYR_CALL strip_blanks(const char *source, char *destination) {
    // memmove: a host may strip a field in place (source == destination).
    std::memmove(destination, source, std::strlen(source) + 1);
    if (char *blank = std::strchr(destination, ' ')) *blank = '\0';
}

void VYR_CALL strip_newline(char *text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

void VYR_CALL blank_pad(char *text, int width) {
    // Only the first width characters are looked at: a fixed-width field need
    // not be terminated at all.
    for (int i = 0; i < width; ++i) {
        if (text[i] == '\0') {
            std::memset(text + i, ' ', static_cast<size_t>(width - i));
            return;
        }
    }
}

int VYR_CALL line_is_blank(const char *text) { return vyr::is_blank_line(text) ? 1 : 0; }

void VYR_CALL fill_blank_name(char *name, int number) {
    // A tab is not blank here: only spaces make a name count as missing.
    if (name[std::strspn(name, " ")] != '\0') return;
    // "sdmol_-2147483648" and its terminator: 18 bytes, the room callers give.
    std::snprintf(name, 18, "sdmol_%d", number);
}

void VYR_CALL parse_data_fields(const char *list, char *slots) {
    // A field longer than a slot is cut to 80 characters rather than run into
    // the next slot (or past the last one).
    char *slot = slots;
    size_t length = 0;
    for (; *list; ++list) {
        if (*list == ',') {
            slot[length] = '\0';
            slot += vyr::kNameSlot;
            length = 0;
        } else if (length < vyr::kNameSlot - 1) {
            slot[length++] = *list;
        }
    }
    slot[length] = '\0';
}

void VYR_CALL count_tokens(const char *text, int separator, int *count) {
    if (*text == '\0') {
        *count = 0;
        return;
    }
    int separators = 0;
    for (; *text; ++text) separators += vyr::is_separator(*text, separator) ? 1 : 0;
    *count = separators + 1;
}

int VYR_CALL parse_tokens(const char *text, int separator, char **tokens) {
    int index = 0;
    char *token = tokens[0];
    for (; *text; ++text) {
        if (vyr::is_separator(*text, separator)) {
            *token = '\0';
            token = tokens[++index];
        } else {
            *token++ = *text;
        }
    }
    *token = '\0';
    return index + 1;
}

}  // extern "C"
