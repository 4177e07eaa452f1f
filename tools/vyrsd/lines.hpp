// Whole lines of a file as the host walks them itself, through the stream
// library: for what the library's readers do not tell (where a record ends
// without reading its connection table, how long a line is, which line of a
// record a read stopped on).
#pragma once

#include <string>
#include <string_view>

#include "VyrUtil.h"

namespace vyrsd {

// The lines that the library's readers and scans know by their start: a "$"
// closes a record, "M  END" (or "M END") a connection table, and a ">" opens
// a data item.
inline bool is_delimiter_line(std::string_view line) { return !line.empty() && line[0] == '$'; }
inline bool is_end_line(std::string_view line) {
    return line.substr(0, 6) == "M  END" || line.substr(0, 5) == "M END";
}
inline bool is_data_header_line(std::string_view line) { return !line.empty() && line[0] == '>'; }

// Reads one line at a time however long it is.
class LineReader {
   public:
    explicit LineReader(sfile *stream) : stream_(stream) {}
    // False at end of input.
    bool next();
    // The line without its line end (LF or CR LF).
    std::string_view text() const { return text_; }
    // Offset right after the line.
    int end() const { return end_; }

   private:
    sfile *stream_;
    std::string line_;
    std::string_view text_;
    int end_ = -1;
};

// The field name of a data header line as the data block reader takes it:
// between the last "<" and ">" of the line's first 256 columns; not yet cut to
// the 80 characters that an item keeps.
std::string data_field_name(std::string_view header_line);

// The line, counted from 1, of the record that starts at offset start which
// holds the byte before position: the line on which a reader that stopped at
// position took its last byte. Moves the stream.
int line_in_record(sfile *stream, int start, int position);

}  // namespace vyrsd
