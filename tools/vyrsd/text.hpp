// Text helpers of the vyrsd host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyrsd {

// The text without the blanks and line ends around it.
inline std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view::size_type first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The parts between the separators; an empty text is one empty part.
inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        std::string_view::size_type at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Appends the two lower-case hex digits of a byte.
inline void append_hex(std::string &out, unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// Length of the valid UTF-8 sequence at the start of text (not empty), or 0
// for a stray or overlong byte, a surrogate, a code point past U+10FFFF or a
// sequence cut short.
size_t utf8_sequence(std::string_view text);

// The text as it may go to a terminal: control characters (C0, DEL, C1) and
// bytes that are not valid UTF-8 become \xHH, a backslash becomes \\, so that
// a binary file given by mistake writes no raw bytes and the form stays
// unambiguous. Valid UTF-8 text passes unchanged.
std::string printable(std::string_view text);

}  // namespace vyrsd
