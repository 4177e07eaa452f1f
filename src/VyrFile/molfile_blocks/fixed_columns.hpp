// Fixed-column lines of a molfile, read field by field through the exported
// field readers: the header lines, the counts, atom and bond lines, and the
// fields of property lines.
#pragma once

#include <initializer_list>

#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "internal.hpp"

namespace vyr {

// One fixed-column field of a molfile line.
struct Field {
    enum class Kind { integer, real, text };
    Kind kind;
    int width;
    void *target;  // int, double, or a text buffer of width + 1; null: dropped
};

inline Field integer_field(int *target, int width) { return {Field::Kind::integer, width, target}; }
inline Field real_field(double *target, int width) { return {Field::Kind::real, width, target}; }
inline Field text_field(char *target, int width) { return {Field::Kind::text, width, target}; }
// A column that the format reserves and the records do not keep: read as a
// number and thrown away, so it must be blank or hold a number.
inline Field dropped_field(int width) { return {Field::Kind::integer, width, nullptr}; }

// false only for a number field that failed; its reader has sent the message.
// A text read at end of input leaves its buffer alone and is not looked at:
// the next number or rest-of-line read meets the end of input as well.
inline bool read_fixed_field(sfile *stream, const Field &field, int *eol) {
    switch (field.kind) {
        case Field::Kind::integer: {
            int dropped = 0;
            int *target = field.target ? static_cast<int *>(field.target) : &dropped;
            return get_int_from_file(target, field.width, stream, eol) != 0;
        }
        case Field::Kind::real:
            return get_real_from_file(static_cast<double *>(field.target), field.width, stream,
                                      eol) != 0;
        case Field::Kind::text:
            get_string_from_file(static_cast<char *>(field.target), field.width, stream, eol);
            return true;
    }
    return false;
}

enum class LineRead { number_failed, input_ended, read };

// Reads the fields of one line from left to right and stops after the read
// that took in the line end, so that a short line leaves the fields to its
// right as they were. When the fields end before the line does, its rest is
// consumed; input_ended: there was nothing left to consume.
inline LineRead read_fixed_line(sfile *stream, std::initializer_list<Field> fields) {
    int eol = 0;
    for (const Field &field : fields) {
        if (!read_fixed_field(stream, field, &eol)) return LineRead::number_failed;
        if (eol) return LineRead::read;
    }
    return skip_rest_of_line(stream, &eol) ? LineRead::read : LineRead::input_ended;
}

}  // namespace vyr
