// The field readers with any width, against a model of what one read of
// width + 1 takes from the file: the bytes consumed, the end-of-line flag, the
// text or number, and nothing written at end of input.
//
// Input: byte 0 gives the number of reads (1 to 16); each read takes three
// bytes, its kind and a 16-bit width (reduced to -20..399); the rest is the
// file. The reads are repeated in turn until the file is used up.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VyrSdFile.h"
#include "fuzz_support.hpp"
#include "internal.hpp"

namespace {

enum Kind { kInteger, kReal, kText, kEol, kRestOfLine, kKinds };

struct Read {
    Kind kind;
    int width;
};

// What one read of the field readers takes: at most width characters, through
// the line feed when it comes first.
struct Piece {
    bool at_end;
    size_t length;
    int eol;
    std::string text;  // after the line end is cut, as a C string sees it
};

Piece take(std::string_view file, size_t pos, long width, bool cr_rule) {
    if (pos >= file.size()) return {true, 0, 0, ""};
    size_t lf = file.find('\n', pos);
    size_t line_left = (lf == std::string_view::npos ? file.size() : lf + 1) - pos;
    size_t n = std::min(static_cast<size_t>(width), line_left);
    std::string_view piece = file.substr(pos, n);
    size_t cut = n;
    int eol = 0;
    if (cr_rule && n >= 2 && piece[n - 2] == '\r') {
        cut = n - 2;
        eol = 1;
    } else if (n >= 1 && piece[n - 1] == '\n') {
        cut = n - 1;
        eol = 1;
    }
    std::string_view text = piece.substr(0, cut);
    return {false, n, eol, std::string(text.substr(0, std::min(text.size(), text.find('\0'))))};
}

bool blank(const std::string &text) { return text.find_first_not_of(' ') == std::string::npos; }

void check_integer(sfile *stream, std::string_view file, size_t &pos, int width) {
    const int effective = std::min(width, 87);  // the field buffer's room
    int value = -7, eol = -1;
    int result = get_int_from_file(&value, width, stream, &eol);
    if (effective < 0 || (effective > 0 && pos >= file.size())) {
        VYR_FUZZ_CHECK(result == 0 && value == -7 && eol == 0);
        return;
    }
    Piece piece = take(file, pos, effective, true);
    pos += piece.length;
    VYR_FUZZ_CHECK(eol == piece.eol);
    if (blank(piece.text)) {
        VYR_FUZZ_CHECK(result == 1 && value == 0);
        return;
    }
    char *end = nullptr;
    errno = 0;
    long number = std::strtol(piece.text.c_str(), &end, 10);
    bool ok = end != piece.text.c_str() && *end == '\0' && errno != ERANGE && number >= INT_MIN &&
              number <= INT_MAX;
    VYR_FUZZ_CHECK(result == (ok ? 1 : 0));
    VYR_FUZZ_CHECK(value == (ok ? static_cast<int>(number) : 0));
}

void check_real(sfile *stream, std::string_view file, size_t &pos, int width) {
    const int effective = std::min(width, 87);
    double value = -7.0;
    int eol = -1;
    int result = get_real_from_file(&value, width, stream, &eol);
    if (effective < 0 || (effective > 0 && pos >= file.size())) {
        VYR_FUZZ_CHECK(result == 0 && value == -7.0 && eol == 0);
        return;
    }
    Piece piece = take(file, pos, effective, true);
    pos += piece.length;
    VYR_FUZZ_CHECK(eol == piece.eol);
    if (blank(piece.text)) {
        VYR_FUZZ_CHECK(result == 1 && value == 0.0);
        return;
    }
    char *end = nullptr;
    double number = std::strtod(piece.text.c_str(), &end);
    bool ok = end != piece.text.c_str() && *end == '\0';
    VYR_FUZZ_CHECK(result == (ok ? 1 : 0));
    if (!ok) {
        VYR_FUZZ_CHECK(value == 0.0);
    } else {
        VYR_FUZZ_CHECK(value == number || (std::isnan(value) && std::isnan(number)));
    }
}

void check_text(sfile *stream, std::string_view file, size_t &pos, int width) {
    // Exactly the room the caller must give, so that a sanitizer sees any
    // write beyond it; filled so that an untouched buffer can be told.
    std::vector<char> buffer(width >= 0 ? static_cast<size_t>(width) + 1 : 1, 'U');
    buffer.back() = '\0';
    const std::vector<char> before = buffer;
    int eol = -1;
    int result = get_string_from_file(buffer.data(), width, stream, &eol);
    if (width < 0 || (width > 0 && pos >= file.size())) {
        VYR_FUZZ_CHECK(result == 0 && eol == 0 && buffer == before);
        return;
    }
    Piece piece = take(file, pos, width, true);
    pos += piece.length;
    VYR_FUZZ_CHECK(result == 1 && eol == piece.eol);
    VYR_FUZZ_CHECK(piece.text == buffer.data());
}

void check_eol(sfile *stream, std::string_view file, size_t &pos) {
    int eol = -1;
    int result = get_eol(stream, &eol);
    Piece piece = take(file, pos, 5999, false);
    VYR_FUZZ_CHECK(result == (piece.at_end ? 0 : 1) && eol == piece.eol);
    pos += piece.length;
}

void check_rest_of_line(sfile *stream, std::string_view file, size_t &pos) {
    int eol = -1;
    int result = vyr::skip_rest_of_line(stream, &eol);
    Piece piece = take(file, pos, static_cast<long>(file.size()), false);
    VYR_FUZZ_CHECK(result == (piece.at_end ? 0 : 1) && eol == piece.eol);
    pos += piece.length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool silenced = (vyrfuzz::silence_messages(), true);
    static const vyrfuzz::ScratchFile scratch(".txt");
    (void)silenced;
    if (size < 1) return 0;
    size_t n_reads = 1 + data[0] % 16;
    if (size < 1 + 3 * n_reads) return 0;
    std::vector<Read> reads;
    for (size_t i = 0; i < n_reads; ++i) {
        const uint8_t *r = data + 1 + 3 * i;
        int raw = static_cast<int16_t>(static_cast<uint16_t>(r[1] | (r[2] << 8)));
        reads.push_back({static_cast<Kind>(r[0] % kKinds), (raw % 420 + 420) % 420 - 20});
    }
    const size_t header = 1 + 3 * n_reads;
    std::string_view file(reinterpret_cast<const char *>(data + header), size - header);
    scratch.write(data + header, file.size());

    sfile *stream = sfopen(scratch.path(), "rb");
    VYR_FUZZ_CHECK(stream != nullptr);
    size_t pos = 0;
    // Reads of width 0 or below make no progress; the bound ends such a cycle.
    const size_t bound = 2 * file.size() + 2 * n_reads + 8;
    for (size_t i = 0; i < bound && (pos < file.size() || i < n_reads); ++i) {
        const Read &read = reads[i % n_reads];
        switch (read.kind) {
            case kInteger:
                check_integer(stream, file, pos, read.width);
                break;
            case kReal:
                check_real(stream, file, pos, read.width);
                break;
            case kText:
                check_text(stream, file, pos, read.width);
                break;
            case kEol:
                check_eol(stream, file, pos);
                break;
            case kRestOfLine:
            case kKinds:
                check_rest_of_line(stream, file, pos);
                break;
        }
        VYR_FUZZ_CHECK(sftell(stream) == static_cast<int>(pos));
    }
    sfclose(stream);
    return 0;
}
