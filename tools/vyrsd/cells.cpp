/*
 * Turns the text of one value into a table cell that cannot break the row it stands in. CSV and
 * JSON keep line breaks by quoting or escaping them, while TSV has no quoting and gives them up.
 */
#include "cells.hpp"

#include "VyrSdFile.h"
#include "text.hpp"

namespace vyrsd {

// The cell salt, "anhydrous" becomes "salt, ""anhydrous""", while text without special characters
// is returned unchanged.
std::string csv_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string cell = "\"";
    for (char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string tsv_cell(std::string_view text) {
    // The library takes a C string, hence the terminated copy; a value is cut at its first NUL
    // byte.
    std::string cell = mdl_process_data_value(std::string(text).c_str());
    for (char &c : cell) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return cell;
}

std::string json_string(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string out = "\"";
    while (!text.empty()) {
        auto byte = static_cast<unsigned char>(text[0]);
        size_t length = utf8_sequence(text);
        // Length 0 marks an invalid byte: it alone is replaced and skipped, so reading resumes at
        // the very next byte.
        if (length == 0) {
            out += kReplacement;
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += text[0];
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20) {
            out += "\\u00";
            append_hex(out, byte);
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length == 0 ? 1 : length);
    }
    out += '"';
    return out;
}

}  // namespace vyrsd
