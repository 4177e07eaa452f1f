// The header block: the molecule's name, the line of the program that wrote
// it, and a comment.
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "fixed_columns.hpp"
#include "internal.hpp"
#include "line_cut.hpp"
#include "line_writer.hpp"

using vyr::integer_column;
using vyr::LineRead;
using vyr::read_line_fields;
using vyr::real_column;
using vyr::text_column;

extern "C" {

// Passes 1 for sanitize; a caller that wants the name as it was read calls read_mdl_header_block_S
// with 0.
int VYR_CALL read_mdl_header_block(sfile *stream, mdl_header_struc *header) {
    return read_mdl_header_block_S(stream, header, 1);
}

// Returns 1 once all three lines are read, otherwise 0 with the fields read so far left in header.
// The initialization comes first because a short line leaves the fields to its right untouched.
int VYR_CALL read_mdl_header_block_S(sfile *stream, mdl_header_struc *header, int sanitize) {
    mdl_init_header_struc(header);
    // Line 1: the name in 80 columns.
    LineRead name = read_line_fields(stream, text_column<80>(header->molname));
    // Runs before the result is checked, so the name is sanitized even when 0 is returned.
    if (sanitize) sanitize_molname(header->molname);
    if (name != LineRead::read) return 0;
    // Line 2: where the program put the molecule, in 52 columns.
    LineRead program =
        read_line_fields(stream, text_column<2>(header->initials), text_column<8>(header->program),
                         text_column<10>(header->date), text_column<2>(header->dimension),
                         integer_column<2>(&header->scale1), real_column<10>(&header->scale2),
                         real_column<12>(&header->energy), integer_column<6>(&header->registry));
    if (program != LineRead::read) return 0;
    // Line 3: the comment in 80 columns.
    return read_line_fields(stream, text_column<80>(header->comment)) == LineRead::read ? 1 : 0;
}

// A null header writes nothing and still returns 1.
int VYR_CALL s_write_mdl_header_to_file(const mdl_header_struc *header, sfile *stream) {
    namespace out = vyr::line_writer;
    // Same widths as the reader's columns: 2+8+10+2+2+10+12+6 = 52. They are minimums: a scale1 of
    // 100 takes three columns and shifts the rest. Static, since put takes the format as a
    // template argument.
    static constexpr out::LineFormat kProgramLine{"%2s%8s%10s%2s%2d%10.5f%12.5f%6d\n"};
    if (!header) return 1;
    // Gathers the three lines; its destructor hands them to the stream on return.
    out::Output output(stream);
    out::put<out::kTextLine>(output, header->molname);
    out::put<kProgramLine>(output, header->initials, header->program, header->date,
                           header->dimension, header->scale1, header->scale2, header->energy,
                           header->registry);
    // An empty comment still gives its line feed, which keeps the block at three lines.
    out::put<out::kTextLine>(output, header->comment);
    return 1;
}

int VYR_CALL write_mdl_header_to_file(const mdl_header_struc *header, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_header_to_file(header, stream); });
}

}  // extern "C"
