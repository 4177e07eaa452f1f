/*
 * Reads a record in two passes over the stream. The first walks the lines from the name to the
 * delimiter line, counting them and noting where the data after the first end line begins and,
 * when the caller names no fields, which ones occur. The second seeks back to that point and has
 * the library's data block reader fill the molecule, so the stream must allow seeking.
 */
#include "table_record.hpp"

#include <algorithm>

#include "lines.hpp"
#include "text.hpp"

namespace vyrsd {
namespace {

constexpr int kNameColumns = 80;  // of line 1, as the header reader takes them
constexpr size_t kFieldNameLength = 80;

// The name as read_mdl_header_block takes it: the first 80 columns of line 1
// through the field reader, the rest of the line consumed.
bool read_name_line(sfile *stream, std::string &name) {
    char text[kNameColumns + 1] = "";
    int eol = 0;
    if (!get_string_from_file(text, kNameColumns, stream, &eol)) return false;
    while (!eol && get_eol(stream, &eol)) {
    }
    sanitize_molname(text);
    name = text;
    return true;
}

}  // namespace

bool read_table_record(sfile *stream, TableRecord &record, Molecule &molecule,
                       const Wanted *wanted) {
    record = TableRecord();
    molecule.reset();
    record.start = sftell(stream);
    std::string line1;
    if (!read_name_line(stream, line1)) return false;
    record.lines = 1;
    if (is_end_line(line1)) ++record.end_lines;
    int data_start = -1;
    if (is_delimiter_line(line1)) {
        record.next = sftell(stream);
    } else {
        record.name = std::string(trim(line1));
        LineReader reader(stream);
        while (reader.next()) {
            ++record.lines;
            std::string_view text = reader.text();
            if (is_delimiter_line(text)) {
                record.next = reader.end();
                break;
            }
            if (is_end_line(text)) {
                ++record.end_lines;
                if (data_start < 0) data_start = reader.end();
            } else if (!wanted && data_start >= 0 && is_data_header_line(text)) {
                // The cut comes before the lookup, so names that differ only after character 80
                // count as one field.
                std::string field = data_field_name(text).substr(0, kFieldNameLength);
                if (std::find(record.field_names.begin(), record.field_names.end(), field) ==
                    record.field_names.end()) {
                    record.field_names.push_back(field);
                }
            }
        }
    }
    // Without an end line data_start is still -1, and the data block stays as reset() left it.
    if (data_start >= 0 && sfseek(stream, data_start, 0) == 0) {
        Wanted own(wanted ? std::vector<std::string>() : record.field_names);
        const Wanted &names = wanted ? *wanted : own;
        read_mdl_data_block(stream, &molecule.mol.data, names.count(), names.slots());
    }
    // The next record starts where the first pass found it, wherever the data block reader
    // stopped.
    if (record.next >= 0) sfseek(stream, record.next, 0);
    return true;
}

}  // namespace vyrsd
