/*
 * Decides which bytes of a text may be written as they are. The escaping loop asks for the length
 * of the printable sequence at the front, which in turn rests on the UTF-8 check; a length of 0
 * turns one byte into its hex form, anything else is copied whole.
 */
#include "text.hpp"

namespace vyrsd {

size_t utf8_sequence(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // Bytes 80 to BF only continue a sequence, C0 and C1 could only start overlong ones, and F5
    // and up would pass U+10FFFF, so none of them may lead.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    unsigned second = byte(1);
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // surrogates
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // past U+10FFFF
    return length;
}

namespace {

// Length of the valid UTF-8 sequence of a printable character at the start of
// text, or 0: a control character (C0, DEL, C1) or what utf8_sequence refuses.
size_t printable_sequence(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x20 || lead == 0x7F) return 0;
    // C2 80 to C2 9F encode the C1 controls U+0080 to U+009F; they are valid UTF-8, so
    // utf8_sequence would let them through.
    if (lead == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) < 0xA0) return 0;
    return utf8_sequence(text);
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (text[0] == '\\') {
            out += "\\\\";
            text.remove_prefix(1);
            continue;
        }
        size_t length = printable_sequence(text);
        if (length > 0) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        // Only one byte is consumed, so that a valid character right after a bad byte is still
        // found. C2 85 becomes \xc2, then 85 stands alone as a stray byte and becomes \x85.
        auto byte = static_cast<unsigned char>(text[0]);
        out += "\\x";
        append_hex(out, byte);
        text.remove_prefix(1);
    }
    return out;
}

}  // namespace vyrsd
