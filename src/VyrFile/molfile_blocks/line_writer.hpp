// The writers' lines, formatted in memory without printf and handed to the
// stream a buffer full at a time. Each line is described by the printf format that
// the molfile layout is written in ("%10.4f%10.4f%10.4f %3s%2d..."), parsed at
// compile time into a table of fields; the fields come out byte for byte as
// printf writes them, whatever the locale: a file's decimal point is ".".
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "VyrUtil.h"

namespace vyr {
namespace line_writer {

// ---- Fields of one conversion each, written to memory.

// The rounding that the platform's printf applies to the last decimal.
enum class Rounding { nearest, upward, downward, toward_zero };

inline Rounding printf_rounding() {
#if defined(_WIN32)
    // mingw's printf rounds to nearest whatever the floating-point mode.
    return Rounding::nearest;
#else
    switch (std::fegetround()) {
#if defined(FE_UPWARD)
        case FE_UPWARD:
            return Rounding::upward;
#endif
#if defined(FE_DOWNWARD)
        case FE_DOWNWARD:
            return Rounding::downward;
#endif
#if defined(FE_TOWARDZERO)
        case FE_TOWARDZERO:
            return Rounding::toward_zero;
#endif
        default:
            return Rounding::nearest;
    }
#endif
}

constexpr int kMaxPrecision = 9;  // the scaled fraction must fit 32 bits
constexpr std::uint32_t kPowersOfTen[kMaxPrecision + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The widest number field: the widest double (DBL_MAX has 309 digits) with
// its sign, point and decimals, or a width of at most kMaxWidth.
constexpr int kMaxWidth = 20;
constexpr size_t kMaxFieldBytes = 330;

// Where a field of length bytes starts when right-aligned in width columns
// (a longer one is written whole), the blanks in front written. out has room for kMaxFieldBytes:
// the blanks go in as one block of kMaxWidth, and the number overwrites those it covers.
inline char *align_right(char *out, size_t length, int width) {
    static constexpr char kBlanks[kMaxWidth + 1] = "                    ";
    static_assert(sizeof kBlanks == kMaxWidth + 1 && kMaxWidth <= kMaxFieldBytes, "blanks");
    if (length >= static_cast<size_t>(width)) return out;
    std::memcpy(out, kBlanks, kMaxWidth);
    return out + (static_cast<size_t>(width) - length);
}

template <class Unsigned>
int decimal_length(Unsigned value) {
    int length = 1;
    for (; value >= 10; value /= 10) ++length;
    return length;
}

// "00" to "99", for two digits at a time.
struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs kDigitPairs{};

// The decimal digits of value, ending at end.
template <class Unsigned>
void digits_before(char *end, Unsigned value) {
    for (; value >= 100; value /= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs.text + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        std::memcpy(end - 2, kDigitPairs.text + 2 * value, 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// printf's "%*d".
inline char *format_int(char *out, int value, int width) {
    // Most fields of a table hold one digit.
    if (static_cast<unsigned>(value) < 10) {
        char *begin = align_right(out, 1, width);
        *begin = static_cast<char>('0' + value);
        return begin + 1;
    }
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    size_t length = static_cast<size_t>(decimal_length(magnitude) + (value < 0 ? 1 : 0));
    char *begin = align_right(out, length, width);
    digits_before(begin + length, magnitude);
    if (value < 0) *begin = '-';
    return begin + length;
}

// ((hi << 64) | lo), the product of a fraction below 2^53 and a power of ten.
struct Product {
    std::uint64_t hi, lo;

    static Product of(std::uint64_t a, std::uint32_t b) {
        std::uint64_t low = (a & 0xFFFFFFFFu) * b;
        std::uint64_t high = (a >> 32) * b;
        std::uint64_t lo = low + (high << 32);
        return {(high >> 32) + (lo < low ? 1 : 0), lo};
    }
    // The value shifted right by n (the quotient fits 64 bits: n > 0).
    std::uint64_t shifted(int n) const {
        if (n >= 128) return 0;
        if (n >= 64) return hi >> (n - 64);
        return (lo >> n) | (hi << (64 - n));
    }
    bool bit(int n) const {
        if (n >= 128) return false;
        return ((n >= 64 ? hi >> (n - 64) : lo >> n) & 1) != 0;
    }
    bool any_below(int n) const {
        if (n >= 128) return hi != 0 || lo != 0;
        if (n > 64) return lo != 0 || (hi & ((std::uint64_t{1} << (n - 64)) - 1)) != 0;
        return n == 64 ? lo != 0 : (lo & ((std::uint64_t{1} << n) - 1)) != 0;
    }
};

// A value as "%.*f" writes it: sign, whole part and decimals.
struct Fixed {
    bool negative;
    std::uint64_t whole;
    std::uint32_t decimals;  // in units of the last decimal
};

// The fixed form of a finite value below 2^64 in magnitude: the exact binary
// value rounded once, as printf does, so that 0.00015 (a little below half
// in binary) gives 0.0001 and 0.03125 (exactly half) the even 0.0312. The
// sign stays for zero and for what rounds to zero. false for anything else.
inline bool to_fixed(double value, int precision, Rounding rounding, Fixed *fixed) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased >= 1023 + 64) return false;  // 2^64 and above, infinities, NaN
    fixed->negative = (bits >> 63) != 0;
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;  // value = mantissa * 2^exponent
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (exponent >= 0) {
        fixed->whole = mantissa << exponent;
        fixed->decimals = 0;
        return true;
    }
    int shift = -exponent;
    std::uint64_t fraction = mantissa;  // over 2^shift
    fixed->whole = 0;
    if (shift < 64) {
        fixed->whole = mantissa >> shift;
        fraction = mantissa & ((std::uint64_t{1} << shift) - 1);
    }
    std::uint32_t scale = kPowersOfTen[precision];
    Product scaled = Product::of(fraction, scale);
    std::uint32_t decimals = static_cast<std::uint32_t>(scaled.shifted(shift));
    bool half = scaled.bit(shift - 1);
    bool beyond_half = scaled.any_below(shift - 1);
    bool inexact = half || beyond_half;
    bool odd = ((precision == 0 ? fixed->whole : decimals) & 1) != 0;
    bool away = false;
    switch (rounding) {
        case Rounding::nearest:
            away = half && (beyond_half || odd);
            break;
        case Rounding::upward:
            away = inexact && !fixed->negative;
            break;
        case Rounding::downward:
            away = inexact && fixed->negative;
            break;
        case Rounding::toward_zero:
            break;
    }
    if (away && ++decimals == scale) {
        decimals = 0;
        ++fixed->whole;  // below 2^53 here
    }
    fixed->decimals = decimals;
    return true;
}

// to_fixed in round to nearest for the values that files hold: a number
// read with at most precision decimals, as the nearest double, is within a
// hair of them. When the product with the scale lies within a quarter of a
// unit of an integer below 2^32, the exact product lies within a quarter
// and 2^-21 of it, so it rounds to that integer and no tie can arise,
// whatever the rounding of the multiplication. false for anything else.
inline bool to_fixed_near_decimals(double value, int precision, Fixed *fixed) {
    double scaled = std::fabs(value) * static_cast<double>(kPowersOfTen[precision]);
    if (!(scaled < 0x1p32)) return false;  // NaN too
    auto units = static_cast<std::uint32_t>(scaled + 0.5);
    double off = scaled - static_cast<double>(units);
    if (off > 0.25 || off < -0.25) return false;
    fixed->negative = std::signbit(value);
    fixed->whole = units / kPowersOfTen[precision];
    fixed->decimals = units % kPowersOfTen[precision];
    return true;
}

// "%*.*f" by the C library, for what to_fixed leaves: infinities and NaN,
// whose forms differ between C libraries, and integers of 2^64 and more,
// printed without decimals ("%.0f" has no decimal point, so the locale cannot
// show) and given their zero decimals here.
inline char *format_real_by_c_library(char *out, double value, int width, int precision) {
    char text[kMaxFieldBytes];
    bool finite = std::isfinite(value);
    int length = finite ? std::snprintf(text, sizeof text, "%.0f", value)
                        : std::snprintf(text, sizeof text, "%.*f", precision, value);
    if (length < 0) return out;
    if (finite && precision > 0) {
        text[length++] = '.';
        std::memset(text + length, '0', static_cast<size_t>(precision));
        length += precision;
    }
    char *begin = align_right(out, static_cast<size_t>(length), width);
    std::memcpy(begin, text, static_cast<size_t>(length));
    return begin + length;
}

// printf's "%*.*f" (precision at most kMaxPrecision), in the given rounding.
inline char *format_real(char *out, double value, int width, int precision, Rounding rounding) {
    Fixed fixed;
    bool near_decimals =
        rounding == Rounding::nearest && to_fixed_near_decimals(value, precision, &fixed);
    if (!near_decimals && !to_fixed(value, precision, rounding, &fixed)) {
        return format_real_by_c_library(out, value, width, precision);
    }
    // 32-bit targets divide 64-bit numbers in a library call.
    bool narrow = fixed.whole <= UINT32_MAX;
    int whole_length = narrow ? decimal_length(static_cast<std::uint32_t>(fixed.whole))
                              : decimal_length(fixed.whole);
    size_t length = static_cast<size_t>((fixed.negative ? 1 : 0) + whole_length +
                                        (precision > 0 ? precision + 1 : 0));
    char *begin = align_right(out, length, width);
    char *end = begin + length;
    if (precision > 0) {
        digits_before(end, fixed.decimals + kPowersOfTen[precision]);  // leading zeros kept
        end[-precision - 1] = '.';
    }
    char *whole_end = begin + (fixed.negative ? 1 : 0) + whole_length;
    if (narrow) {
        digits_before(whole_end, static_cast<std::uint32_t>(fixed.whole));
    } else {
        digits_before(whole_end, fixed.whole);
    }
    if (fixed.negative) *begin = '-';
    return end;
}

// ---- The format of a line.

// One conversion of a line's printf format and the literal text before it.
struct Conversion {
    std::string_view before;
    char type = 0;  // 'd', 'f' or 's'
    int width = 0;
    int precision = 0;
};

// A printf format of the forms the writers use: "%Nd", "%N.Pf", "%Ns" (N
// may be left out) and literal text. valid is false for anything else.
struct LineFormat {
    static constexpr int kMaxConversions = 16;
    const char *printf_format;
    Conversion conversions[kMaxConversions] = {};
    int count = 0;
    std::string_view after;  // literal text after the last conversion
    bool valid = true;

    constexpr explicit LineFormat(const char *format) : printf_format(format) {
        const char *literal = format;
        const char *p = format;
        while (*p) {
            if (*p != '%') {
                ++p;
                continue;
            }
            if (count == kMaxConversions) {
                valid = false;
                return;
            }
            Conversion &conversion = conversions[count++];
            conversion.before = std::string_view(literal, static_cast<size_t>(p - literal));
            ++p;
            while (*p >= '0' && *p <= '9') conversion.width = conversion.width * 10 + (*p++ - '0');
            bool has_precision = *p == '.';
            if (has_precision) {
                ++p;
                while (*p >= '0' && *p <= '9') {
                    conversion.precision = conversion.precision * 10 + (*p++ - '0');
                }
            }
            conversion.type = *p;
            bool known = (conversion.type == 'f' && has_precision &&
                          conversion.precision <= kMaxPrecision) ||
                         ((conversion.type == 'd' || conversion.type == 's') && !has_precision);
            known = known && conversion.width <= kMaxWidth;
            if (!known) {
                valid = false;
                return;
            }
            ++p;
            literal = p;
        }
        after = std::string_view(literal, static_cast<size_t>(p - literal));
    }
};

// A line of text as it is: the name and comment lines, the property lines.
inline constexpr LineFormat kTextLine{"%s\n"};

// ---- The output: lines gathered in memory, handed to the stream with one
// sfputs a buffer full and at the end of each writer call, so that a host
// writing to the same FILE * between calls keeps its order.

class Output {
   public:
    explicit Output(sfile *stream) : stream_(stream), rounding_(printf_rounding()) {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { flush(); }

    void flush() {
        if (used_ == 0) return;
        buffer_[used_] = '\0';  // never inside: texts are copied up to their terminator
        sfputs(buffer_, stream_);
        used_ = 0;
    }
    void literal(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        used_ += text.size();
    }
    void integer(int value, int width) {
        advance_to(format_int(room(kMaxFieldBytes), value, width));
    }
    void real(double value, int width, int precision) {
        advance_to(format_real(room(kMaxFieldBytes), value, width, precision, rounding_));
    }
    // "%*s": a text too long for the buffer goes to the stream as it is.
    void text(const char *value, int width) {
        size_t length = std::strlen(value);
        if (length < static_cast<size_t>(width)) {
            size_t blanks = static_cast<size_t>(width) - length;
            std::memset(room(blanks), ' ', blanks);
            used_ += blanks;
        }
        if (length <= kCapacity) {
            std::memcpy(room(length), value, length);
            used_ += length;
        } else {
            flush();
            sfputs(value, stream_);
        }
    }

   private:
    static constexpr size_t kCapacity = 8192;

    // Room for n bytes (at most kCapacity).
    char *room(size_t n) {
        if (used_ + n > kCapacity) flush();
        return buffer_ + used_;
    }
    void advance_to(char *end) { used_ = static_cast<size_t>(end - buffer_); }

    sfile *stream_;
    Rounding rounding_;
    size_t used_ = 0;
    char buffer_[kCapacity + 1];
};

template <const LineFormat &format, size_t index, class Value>
void put_conversion(Output &out, const Value &value) {
    constexpr Conversion conversion = format.conversions[index];
    if (!conversion.before.empty()) out.literal(conversion.before);
    if constexpr (conversion.type == 'd') {
        static_assert(std::is_same_v<Value, int>, "%d takes an int");
        out.integer(value, conversion.width);
    } else if constexpr (conversion.type == 'f') {
        static_assert(std::is_same_v<Value, double>, "%f takes a double");
        out.real(value, conversion.width, conversion.precision);
    } else {
        static_assert(std::is_convertible_v<const Value &, const char *>, "%s takes a text");
        out.text(value, conversion.width);
    }
}

template <const LineFormat &format, size_t... index, class... Values>
void put_conversions(Output &out, std::index_sequence<index...>, const Values &...values) {
    (put_conversion<format, index>(out, values), ...);
}

// Writes one line (or a part of one) of the given format, as
// sfprintf(stream, format.printf_format, values...) would.
template <const LineFormat &format, class... Values>
void put(Output &out, const Values &...values) {
    static_assert(format.valid, "a format of the forms the writers use");
    static_assert(format.count == sizeof...(Values), "one value for each conversion");
    put_conversions<format>(out, std::index_sequence_for<Values...>{}, values...);
    if (!format.after.empty()) out.literal(format.after);
}

}  // namespace line_writer
}  // namespace vyr
