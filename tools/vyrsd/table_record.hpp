// A record as table reads it: the name from line 1 and the data items after
// the end line, the other header lines and the connection table left unread,
// so that a record whose connection table or second header line the library
// cannot read still gives its row.
#pragma once

#include <string>
#include <vector>

#include "VyrUtil.h"
#include "sd_file.hpp"

namespace vyrsd {

struct TableRecord {
    int start = 0;  // offset of line 1
    int next = -1;  // offset after its delimiter line; -1: the input ended first
    // What the library's one-molecule rule looks at when the input has no
    // delimiter line: the lines and the end lines ("M  END") of the record.
    long long lines = 0;
    int end_lines = 0;
    std::string name;  // sanitised as the header reader does, blanks around it trimmed
    // The record's data-field names in order of first occurrence, when
    // collected: the names of every line that begins with ">" after the end
    // line, cut to 80 characters as the data block reader cuts them.
    std::vector<std::string> field_names;

    // The input had no delimiter line and this first record is no molecule
    // by the one-molecule rule, or it is text after the last delimiter line.
    bool is_molecule(int records_before) const {
        return next >= 0 || (records_before == 0 && lines >= 4 && end_lines <= 1);
    }
};

// Reads the record at the stream's position: its name and, into molecule's
// data block, the data items that wanted names (with wanted null: all of its
// own, record.field_names). Leaves the stream at record.next, or at the end of
// input. False when the input ends before the record's first line.
bool read_table_record(sfile *stream, TableRecord &record, Molecule &molecule,
                       const Wanted *wanted);

}  // namespace vyrsd
