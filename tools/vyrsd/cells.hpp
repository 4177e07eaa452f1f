// The cells of the table output, as CSV, as TSV or as JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace vyrsd {

// RFC 4180: a cell that holds a comma, a quote or a line break is quoted whole,
// its quotes doubled.
std::string csv_cell(std::string_view text);

// A TSV cell holds no tab and no line break: line breaks of a value become
// " | " as the library flattens them, tabs and carriage returns blanks.
std::string tsv_cell(std::string_view text);

// A JSON string, quotes included: quote, backslash and control characters
// escaped, and each byte that is not part of valid UTF-8 replaced by U+FFFD,
// so that every line is valid JSON whatever the file holds.
std::string json_string(std::string_view text);

}  // namespace vyrsd
