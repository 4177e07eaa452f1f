// Lines read whole: one sfgets takes an ordinary line into memory, and its
// fields are cut from there exactly as the field readers would have read them
// from the stream one by one. Any other line is given back to the stream and
// read field by field, the reference that the cut copies.
//
// An ordinary line fits kWholeLineSize, ends in a line feed and holds no NUL
// byte; a cut also refuses a number that is not one of the plain forms, a
// field that the reference would read from the next line, and a carriage
// return that would end the reference's reads inside the line.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "VyrUtil.h"
#include "fixed_columns.hpp"
#include "internal.hpp"
#include "plain_numbers.hpp"

namespace vyr {

// The buffer of a line read whole, line end and terminator included.
constexpr int kWholeLineSize = 512;

struct WholeLine {
    char text[kWholeLineSize];
    int length;  // bytes through the line feed
    int start;   // the stream position of the first byte
};

// The width of the piece that a field read takes at most.
constexpr int piece_width(Field::Kind kind, int width) {
    return kind == Field::Kind::text ? width : std::min(width, kMaxNumericWidth);
}

// Cuts fields from a line in memory as the field readers read them from the
// stream: a piece of at most the field's width, not past the line feed, with
// its line end cut by cut_line_end. Text fields receive exactly the bytes
// that sfgets would store.
class LineCursor {
   public:
    explicit LineCursor(const WholeLine &line) : line_(line) {}

    // false where the reference would read otherwise: beyond the line, not a
    // plain number, or a line end seen before the line's last byte. eol as
    // the field readers set it.
    template <Field::Kind kind>
    VYR_ALWAYS_INLINE bool read_as(int width, void *target, int *eol) {
        *eol = 0;
        width = piece_width(kind, width);
        int left = line_.length - pos_;
        if (left < 1 || width < 1) return false;
        // The piece that one sfgets of width + 1 takes: the line's only line
        // feed is its last byte, so the piece stops at the width or there.
        const char *piece = line_.text + pos_;
        int n = std::min(width, left);
        pos_ += n;
        const char *end = piece + n;
        if (n == left) {
            end = piece + line_end_in(piece, n);
            *eol = 1;
        } else if (n >= 2 && piece[n - 2] == '\r') {
            // A line end for the reference too, which leaves its stream
            // inside the line.
            return false;
        }
        return take<kind>(piece, n, end, target);
    }

    bool read(const Field &field, int *eol) {
        switch (field.kind) {
            case Field::Kind::integer:
                return read_as<Field::Kind::integer>(field.width, field.target, eol);
            case Field::Kind::real:
                return read_as<Field::Kind::real>(field.width, field.target, eol);
            case Field::Kind::text:
                return read_as<Field::Kind::text>(field.width, field.target, eol);
        }
        return false;
    }

    // A column of a fixed layout that starts at offset, all columns before it
    // having been read whole. true while the line goes on; false after the
    // line end, and when refused (*refused set).
    template <int offset, class Column>
    VYR_ALWAYS_INLINE bool read_column(const Column &column, bool *refused) {
        constexpr int width = piece_width(Column::kind, Column::width);
        if (offset + width < line_.length) {
            bool taken = take_column<offset>(column);
            *refused = !taken;
            return taken;
        }
        pos_ = offset;
        int eol = 0;
        if (!read_as<Column::kind>(Column::width, column.target, &eol)) *refused = true;
        return !*refused && !eol;
    }

    // read_column of a column that lies whole before the line feed: the only
    // line end its piece can hold is a carriage return as its second-to-last
    // byte, where no number is plain. false: refused.
    template <int offset, class Column>
    VYR_ALWAYS_INLINE bool take_column(const Column &column) const {
        constexpr int width = piece_width(Column::kind, Column::width);
        const char *piece = line_.text + offset;
        return (Column::kind != Field::Kind::text || width < 2 || piece[width - 2] != '\r') &&
               take_whole<Column::kind, width>(piece, column.target);
    }

   private:
    // Converts the piece of n bytes whose text, line end cut, ends at end, or
    // stores it as sfgets and the line-end cut would.
    template <Field::Kind kind>
    static VYR_ALWAYS_INLINE bool take(const char *piece, int n, const char *end, void *target) {
        if (kind == Field::Kind::integer) {
            int value = 0;
            if (!plain_integer(piece, end, &value)) return false;
            if (target) *static_cast<int *>(target) = value;
            return true;
        }
        if (kind == Field::Kind::real) return plain_real(piece, end, static_cast<double *>(target));
        auto *text = static_cast<char *>(target);
        std::memcpy(text, piece, static_cast<size_t>(n));
        text[n] = '\0';
        cut_line_end(text, n);
        return true;
    }

    // take on a piece of the whole width of its column, known when compiling.
    template <Field::Kind kind, int width>
    static VYR_ALWAYS_INLINE bool take_whole(const char *piece, void *target) {
        if constexpr (kind == Field::Kind::integer && width <= 9) {
            int value = 0;
            if (!plain_integer_of_width<width>(piece, &value)) return false;
            if (target) *static_cast<int *>(target) = value;
            return true;
        } else if constexpr (kind == Field::Kind::real && width >= 5 && width <= 15) {
            return plain_real_of_width<width>(piece, static_cast<double *>(target));
        } else if constexpr (kind == Field::Kind::text) {
            // No line end: the line feed lies beyond the piece, and a carriage
            // return before its last byte has been refused.
            auto *text = static_cast<char *>(target);
            std::memcpy(text, piece, static_cast<size_t>(width));
            text[width] = '\0';
            return true;
        } else {
            return take<kind>(piece, width, piece + width, target);
        }
    }

    const WholeLine &line_;
    int pos_ = 0;
};

// read_line_columns on a line in memory; false where the reference must read it.
bool cut_line_columns(const WholeLine &line, char *text, int width);

// How a line read whole went.
enum class WholeRead {
    cut,        // taken from memory, the stream after the line
    reference,  // left to the reference path, the stream where it was
    lost        // the stream could not go back to the line (reported)
};

// Reads the next line whole and hands it to cut (bool(const WholeLine &)),
// which takes its fields or refuses it. A refused line, and one that is not
// ordinary, is given back. The reference path alone runs when the fast path
// is off and when the stream cannot tell its position.
template <class Cut>
WholeRead read_whole_line(sfile *stream, Cut &&cut) {
    if (!fast_path::enabled) return WholeRead::reference;
    WholeLine line;
    line.start = sftell(stream);
    if (line.start < 0 || !sfgets(line.text, kWholeLineSize, stream)) return WholeRead::reference;
    // A NUL byte ends strlen before the line feed, as does a line that did
    // not fit or has none.
    line.length = static_cast<int>(std::strlen(line.text));
    bool ordinary = line.length > 0 && line.text[line.length - 1] == '\n';
    if (ordinary && cut(static_cast<const WholeLine &>(line))) return WholeRead::cut;
    return return_to(stream, line.start) ? WholeRead::reference : WholeRead::lost;
}

// ---- Lines of a fixed layout: the header lines, counts, atom and bond lines.

// A field whose kind and width are part of its type, so that the cut of a
// line of such fields compiles to straight code.
template <Field::Kind kind_, int width_>
struct Column {
    static constexpr Field::Kind kind = kind_;
    static constexpr int width = width_;
    void *target;
    Field field() const { return {kind, width, target}; }
};
template <int width>
Column<Field::Kind::integer, width> integer_column(int *target) {
    return {target};
}
template <int width>
Column<Field::Kind::real, width> real_column(double *target) {
    return {target};
}
template <int width>
Column<Field::Kind::text, width> text_column(char *target) {
    return {target};
}
// Read as a number and dropped, as dropped_field.
template <int width>
Column<Field::Kind::integer, width> dropped_column() {
    return {nullptr};
}

// Where the piece of column i of a layout begins when those before it are read whole.
constexpr int piece_offset(const int *widths, size_t i) {
    int offset = 0;
    for (size_t k = 0; k < i; ++k) offset += widths[k];
    return offset;
}

template <size_t... index, class... Columns>
bool cut_columns_at(const WholeLine &line, std::index_sequence<index...>,
                    const Columns &...columns) {
    static constexpr int widths[] = {piece_width(Columns::kind, Columns::width)...};
    LineCursor in(line);
    // A line that holds every column whole needs no look at its length.
    if (piece_offset(widths, sizeof...(Columns)) < line.length) {
        return (in.template take_column<piece_offset(widths, index)>(columns) && ...);
    }
    bool refused = false;
    (void)(in.read_column<piece_offset(widths, index)>(columns, &refused) && ...);
    return !refused;
}

// read_fixed_line on a line in memory: left to right, and the fields after
// the one that took in the line end keep what they held; the rest of a
// longer line is dropped. false where the reference must read the line.
template <class... Columns>
bool cut_columns(const WholeLine &line, const Columns &...columns) {
    return cut_columns_at(line, std::index_sequence_for<Columns...>{}, columns...);
}

// read_fixed_line through the fast path where the line allows it. A line
// that the stream cannot go back to reads as a failed number.
template <class... Columns>
LineRead read_line_fields(sfile *stream, const Columns &...columns) {
    switch (read_whole_line(stream,
                            [&](const WholeLine &line) { return cut_columns(line, columns...); })) {
        case WholeRead::cut:
            return LineRead::read;
        case WholeRead::lost:
            return LineRead::number_failed;
        case WholeRead::reference:
            break;
    }
    return read_fixed_line(stream, {columns.field()...});
}

// read_line_columns and skip_rest_of_line through the fast path where the
// line allows it. A line that the stream cannot go back to reads as the end
// of input, and as nothing left to skip.
LineHead read_columns_of_line(char *text, int width, sfile *stream);
int skip_line(sfile *stream);

}  // namespace vyr
