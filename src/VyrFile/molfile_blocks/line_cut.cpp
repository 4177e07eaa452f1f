// Lines read whole and cut in memory, the fast path of the block readers.
#include "line_cut.hpp"

namespace vyr {

bool cut_line_columns(const WholeLine &line, char *text, int width) {
    LineCursor in(line);
    int eol = 0;
    if (!in.read(text_field(text, width), &eol)) return false;
    // Without a line end in the columns the piece is width bytes and holds no
    // NUL; a carriage return in its last column followed by the line feed alone
    // belongs to the line end.
    if (!eol && line.length == width + 1 && text[width - 1] == '\r') text[width - 1] = '\0';
    return true;
}

LineHead read_columns_of_line(char *text, int width, sfile *stream) {
    switch (read_whole_line(
        stream, [&](const WholeLine &line) { return cut_line_columns(line, text, width); })) {
        case WholeRead::cut:
            return LineHead::ended;
        case WholeRead::lost:
            return LineHead::none;
        case WholeRead::reference:
            break;
    }
    return read_line_columns(text, width, stream);
}

int skip_line(sfile *stream) {
    switch (read_whole_line(stream, [](const WholeLine &) { return true; })) {
        case WholeRead::cut:
            return 1;
        case WholeRead::lost:
            return 0;
        case WholeRead::reference:
            break;
    }
    int eol = 0;
    return skip_rest_of_line(stream, &eol);
}

}  // namespace vyr
