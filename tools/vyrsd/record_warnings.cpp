/*
 * Walks a record line by line and collects warnings about what the library would cut or misread.
 * The walk has two stages, the lines up to the end of the connection table and the data items
 * after it, and within the second it tracks whether an item is open. The result depends on the
 * order of the tests in the loop, with the delimiter line tested ahead of both stages.
 */
#include "record_warnings.hpp"

#include "VyrSdFile.h"
#include "lines.hpp"
#include "text.hpp"

namespace vyrsd {
namespace {

// What the library keeps of a line or a name.
constexpr size_t kNameBytes = 80;
constexpr size_t kFieldNameBytes = 80;
constexpr size_t kDataLineBytes = 256;

// Line 4 of a V3000 record: the counts line, "V3000" in its version columns.
bool is_v3000_counts_line(std::string_view text) {
    // The size test comes first because substr throws when it starts past the end of the text.
    return text.size() > 33 && trim(text.substr(33, 6)) == "V3000";
}

std::string cut(const char *what, size_t length, size_t kept) {
    return std::string(what) + " longer than " + std::to_string(kept) + " bytes (" +
           std::to_string(length) + "): the library keeps the first " + std::to_string(kept);
}

}  // namespace

RecordWarnings record_warnings(sfile *stream, int start) {
    RecordWarnings warnings;
    // A failed seek gives an empty list, which the caller cannot tell from a record without
    // warnings.
    if (sfseek(stream, start, 0) != 0) return warnings;
    auto warn = [&warnings](int line, std::string text) {
        warnings.list.push_back({line, std::move(text)});
    };
    LineReader reader(stream);
    bool data = false;  // past the end line
    std::string item;   // the data item whose value lines are being read
    bool in_item = false;
    for (int line = 1; reader.next(); ++line) {
        std::string_view text = reader.text();
        if (line == 1 && reader.length() > kNameBytes) {
            warn(line, cut("molecule name", reader.length(), kNameBytes));
        }
        if (line == 4 && is_v3000_counts_line(text)) {
            warnings.v3000 = true;
            warn(line, "V3000 record: the library reads V2000 connection tables only");
        }
        if (is_delimiter_line(text)) {
            if (in_item) {
                warn(line, "line beginning with \"$\" before the blank line that ends data item <" +
                               item +
                               ">: the library ends the record here, its data block "
                               "reader reads on");
            }
            break;
        }
        if (!data) {
            data = line > 1 && is_end_line(text);
            continue;
        }
        if (reader.length() > kDataLineBytes) {
            warn(line, cut("data line", reader.length(), kDataLineBytes));
        }
        if (in_item) {
            // Only a blank line closes an item, so a ">" line inside one is a value and opens
            // nothing. The test stops at a NUL byte: a line with nothing but blanks before its
            // first NUL closes the item too.
            in_item = !reader.blank_to_nul();
        } else if (is_data_header_line(text)) {
            item = data_field_name(text);
            in_item = true;
            if (item.size() > kFieldNameBytes)
                warn(line, cut("field name", item.size(), kFieldNameBytes));
            if (item.find(',') != std::string::npos) {
                warn(line, "field name <" + item +
                               "> holds a comma: the comma-joined field list cannot name it");
            }
        }
    }
    return warnings;
}

int first_text_line(sfile *stream, int start) {
    if (sfseek(stream, start, 0) != 0) return 0;
    LineReader reader(stream);
    for (int line = 1; reader.next(); ++line) {
        // A line holding a NUL byte counts as text here, unlike in the blank_to_nul test above.
        // The result is 0 both when no line has text and when the seek fails.
        if (!reader.blank()) return line;
    }
    return 0;
}

}  // namespace vyrsd
