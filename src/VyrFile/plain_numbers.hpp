// The plain number forms of molfiles, converted without strtol and strtod to
// the values that they give. The field readers convert a terminated field;
// the block readers' fast path converts a piece of a line in memory, whose
// end is where the piece ends.
#pragma once

#include <climits>

// The block readers' cut of a line in memory converts a dozen fields in a row;
// calls would cost as much as the conversions.
#if defined(__GNUC__)
#define VYR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VYR_ALWAYS_INLINE inline
#endif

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

}  // namespace vyr
