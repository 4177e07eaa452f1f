// The header block: the molecule's name, the line of the program that wrote
// it, and a comment.
#include "VyrSdFile.h"
#include "VyrUtil.h"
#include "fixed_columns.hpp"
#include "internal.hpp"
#include "line_writer.hpp"

using vyr::integer_field;
using vyr::LineRead;
using vyr::read_fixed_line;
using vyr::real_field;
using vyr::text_field;

extern "C" {

int VYR_CALL read_mdl_header_block(sfile *stream, mdl_header_struc *header) {
    return read_mdl_header_block_S(stream, header, 1);
}

int VYR_CALL read_mdl_header_block_S(sfile *stream, mdl_header_struc *header, int sanitize) {
    mdl_init_header_struc(header);
    // Line 1: the name in 80 columns.
    LineRead name = read_fixed_line(stream, {text_field(header->molname, 80)});
    if (sanitize) sanitize_molname(header->molname);
    if (name != LineRead::read) return 0;
    // Line 2: where the program put the molecule, in 52 columns.
    if (read_fixed_line(stream, {text_field(header->initials, 2), text_field(header->program, 8),
                                 text_field(header->date, 10), text_field(header->dimension, 2),
                                 integer_field(&header->scale1, 2), real_field(&header->scale2, 10),
                                 real_field(&header->energy, 12),
                                 integer_field(&header->registry, 6)}) != LineRead::read) {
        return 0;
    }
    // Line 3: the comment in 80 columns.
    return read_fixed_line(stream, {text_field(header->comment, 80)}) == LineRead::read ? 1 : 0;
}

int VYR_CALL s_write_mdl_header_to_file(const mdl_header_struc *header, sfile *stream) {
    namespace out = vyr::line_writer;
    static constexpr out::LineFormat kProgramLine{"%2s%8s%10s%2s%2d%10.5f%12.5f%6d\n"};
    if (!header) return 1;
    out::Output output(stream);
    out::put<out::kTextLine>(output, header->molname);
    out::put<kProgramLine>(output, header->initials, header->program, header->date,
                           header->dimension, header->scale1, header->scale2, header->energy,
                           header->registry);
    out::put<out::kTextLine>(output, header->comment);
    return 1;
}

int VYR_CALL write_mdl_header_to_file(const mdl_header_struc *header, FILE *fp) {
    return vyr::with_wrapped_stream(
        fp, [&](sfile *stream) { return s_write_mdl_header_to_file(header, stream); });
}

}  // extern "C"
