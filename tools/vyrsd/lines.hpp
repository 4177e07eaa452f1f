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

// Reads one line at a time however long it is, keeping its first kKept
// bytes: what the host looks at is at the start of a line, and a line of a
// gigabyte (a value of filler bytes) must not be held whole, once per
// thread.
class LineReader {
   public:
    static constexpr size_t kKept = 4096;
    explicit LineReader(sfile *stream) : stream_(stream) {}
    // False at end of input.
    bool next();
    // The line without its line end (LF or CR LF), or its first kKept bytes.
    std::string_view text() const { return text_; }
    // Bytes of the line without its line end.
    size_t length() const { return length_; }
    // Only blanks, tabs and line ends in the line (as trim takes them), and
    // so up to its first NUL byte (as line_is_blank reads a C string).
    bool blank() const { return blank_; }
    bool blank_to_nul() const { return blank_to_nul_; }
    // Offset right after the line.
    int end() const { return end_; }

   private:
    void take(std::string_view piece);

    sfile *stream_;
    std::string line_;
    std::string_view text_;
    size_t length_ = 0;
    bool blank_ = true;
    bool blank_to_nul_ = true;
    bool nul_seen_ = false;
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
