// What check reports of a record besides whether the library reads it: what
// the library cuts, splits or cannot name, found by walking the record's lines.
#pragma once

#include <string>
#include <vector>

#include "VyrUtil.h"

namespace vyrsd {

struct Warning {
    int line;  // of the record, counted from 1
    std::string text;
};

struct RecordWarnings {
    std::vector<Warning> list;
    bool v3000 = false;  // a V3000 record, whose connection table the library does not read
};

// The warnings of the record that starts at offset start and runs to its
// delimiter line or the end of input: a name over 80 bytes, a V3000 counts
// line, data lines over 256 bytes, field names over 80 bytes or with a comma,
// and a line beginning with "$" inside a data item. Moves the stream.
RecordWarnings record_warnings(sfile *stream, int start);

// The first line with more than blanks from offset start on, counted from 1;
// 0 when there is none. Moves the stream.
int first_text_line(sfile *stream, int start);

}  // namespace vyrsd
