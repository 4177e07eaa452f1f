// The plain number forms of molfiles, converted without strtol and strtod to
// the values that they give. The field readers convert a terminated field;
// the block readers' fast path converts a piece of a line in memory, whose
// end is where the piece ends.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "internal.hpp"

namespace vyr {

// The integer forms: blanks alone (0), or leading blanks, an optional sign,
// at most 18 digits and nothing after them. True when the text was one of
// them and *value is set. Anything else (a tab, other white space, trailing
// text, more digits) is left to strtol, whose rules decide. at_end(p): the
// text ends at p.
template <class AtEnd>
VYR_ALWAYS_INLINE bool plain_integer_until(const char *p, AtEnd at_end, int *value) {
    while (!at_end(p) && *p == ' ') ++p;
    if (at_end(p)) {
        *value = 0;
        return true;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (at_end(p)) return false;
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (digit > 9) return false;
    long long number = 0;
    int digits = 0;
    do {
        number = number * 10 + digit;
        ++p;
        if (at_end(p)) break;
        digit = static_cast<unsigned>(*p - '0');
    } while (digit <= 9 && ++digits < 18);
    if (!at_end(p)) return false;
    if (negative) number = -number;
    // Nine digits or fewer always fit.
    if (digits >= 9 && (number < INT_MIN || number > INT_MAX)) return false;
    *value = static_cast<int>(number);
    return true;
}

// The real forms, as the integer forms: blanks alone (0.0), or leading
// blanks, an optional sign, digits with at most one decimal point, 15 digits
// at most, nothing after.
// Such a number is an integer below 2^53 divided by a power of ten of at most
// 10^15, both exact doubles, so the one rounding of the division gives the
// nearest double, as strtod does. Exponents and everything else go to strtod.
template <class AtEnd>
VYR_ALWAYS_INLINE bool plain_real_until(const char *p, AtEnd at_end, double *value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    while (!at_end(p) && *p == ' ') ++p;
    if (at_end(p)) {
        *value = 0.0;
        return true;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    unsigned long long mantissa = 0;
    int digits = 0;
    int decimals = 0;
    for (unsigned digit; !at_end(p) && (digit = static_cast<unsigned>(*p - '0')) <= 9;
         ++p, ++digits) {
        mantissa = mantissa * 10 + digit;
    }
    if (!at_end(p) && *p == '.') {
        for (unsigned digit; !at_end(++p) && (digit = static_cast<unsigned>(*p - '0')) <= 9;
             ++digits, ++decimals) {
            mantissa = mantissa * 10 + digit;
        }
    }
    if (!at_end(p) || digits == 0 || digits > 15) return false;
    double number = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    *value = negative ? -number : number;
    return true;
}

// A terminated text.
inline bool is_terminator(const char *p) { return *p == '\0'; }
inline bool plain_integer(const char *text, int *value) {
    return plain_integer_until(text, is_terminator, value);
}
inline bool plain_real(const char *text, double *value) {
    return plain_real_until(text, is_terminator, value);
}

// The bytes from begin to end.
VYR_ALWAYS_INLINE bool plain_integer(const char *begin, const char *end, int *value) {
    return plain_integer_until(
        begin, [end](const char *p) { return p == end; }, value);
}
VYR_ALWAYS_INLINE bool plain_real(const char *begin, const char *end, double *value) {
    return plain_real_until(
        begin, [end](const char *p) { return p == end; }, value);
}

// N bytes of blanks (N at most 8), compared as one word.
template <int N>
VYR_ALWAYS_INLINE bool blanks_only(const char *p) {
    static_assert(N >= 0 && N <= 8, "compared as one word");
    if constexpr (N == 0) {
        return true;
    } else {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, p, N);
        return bytes == 0x2020202020202020ULL >> (64 - 8 * N);
    }
}

// Four digits as one number, or -1 when a byte is not a digit. The bytes are
// a word with the first in its low byte; each step joins neighbouring runs
// of digits, and no step carries from one byte or half into the next.
VYR_ALWAYS_INLINE int four_digits(const char *p) {
    std::uint32_t bytes = 0;
    for (int i = 0; i < 4; ++i) {
        bytes |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    std::uint32_t digits = bytes - 0x30303030U;
    // A byte below "0" sets its top bit in digits, one above "9" in the sum;
    // the lowest byte that is not a digit is always seen, borrow or carry.
    if (((digits | (bytes + 0x46464646U)) & 0x80808080U) != 0) return -1;
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FFU;
    return static_cast<int>((digits * 100 + (digits >> 16)) & 0xFFFFU);
}

// The forms of plain_integer and plain_real in a piece of exactly W bytes,
// for the columns of a line in memory whose width is known when compiling:
// the loops unroll and compare against constants. They accept exactly what
// plain_integer and plain_real accept on those bytes and give the same values.
template <int W>
VYR_ALWAYS_INLINE bool plain_integer_of_width(const char *p, int *value) {
    static_assert(W >= 1 && W <= 9, "nine digits or fewer always fit");
    // Most columns hold one digit behind blanks.
    unsigned last = static_cast<unsigned>(p[W - 1] - '0');
    if (last <= 9 && blanks_only<W - 1>(p)) {
        *value = static_cast<int>(last);
        return true;
    }
    int i = 0;
    while (i < W && p[i] == ' ') ++i;
    if (i == W) {
        *value = 0;
        return true;
    }
    bool negative = p[i] == '-';
    if (p[i] == '-' || p[i] == '+') ++i;
    if (i == W) return false;
    int number = 0;
    for (; i < W; ++i) {
        unsigned digit = static_cast<unsigned>(p[i] - '0');
        if (digit > 9) return false;
        number = number * 10 + static_cast<int>(digit);
    }
    *value = negative ? -number : number;
    return true;
}

// Coordinates are written with four decimals ("%10.4f"): a piece of that
// shape is taken as its integer part and four digits, anything else as
// plain_real takes it. The mantissa and the division are plain_real's.
template <int W>
VYR_ALWAYS_INLINE bool plain_real_of_width(const char *p, double *value) {
    constexpr int kPoint = W - 5;
    static_assert(kPoint >= 0 && W <= 15, "at most 15 digits");
    int fraction = p[kPoint] == '.' ? four_digits(p + kPoint + 1) : -1;
    if (fraction >= 0) {
        int i = 0;
        while (i < kPoint && p[i] == ' ') ++i;
        bool negative = i < kPoint && p[i] == '-';
        if (i < kPoint && (p[i] == '-' || p[i] == '+')) ++i;
        unsigned long long mantissa = 0;
        bool digits_only = true;
        for (; i < kPoint; ++i) {
            unsigned digit = static_cast<unsigned>(p[i] - '0');
            digits_only &= digit <= 9;
            mantissa = mantissa * 10 + digit;
        }
        if (digits_only) {
            double number =
                static_cast<double>(mantissa * 10000 + static_cast<unsigned>(fraction)) / 1e4;
            *value = negative ? -number : number;
            return true;
        }
    }
    return plain_real(p, p + W, value);
}

}  // namespace vyr
