// Lines of a scan, read one sfgets each: the scans of the whole file and the
// record skips, which look at a line's first characters and, in the name
// scans, at a whole data header line.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "VyrUtil.h"
#include "internal.hpp"

namespace vyr {

// Reads one line: its first `Width` characters go into `line`, and the rest
// of the line is consumed and dropped however long it is. False only at end
// of input. A last line without a line end still counts.
//
// This is get_string_from_file at width `Width`, taken apart: nothing but the
// scan moves the stream during the scan, so the position after one line is
// the position before the next. The reference path asks sftell once per line
// for the byte count that the field reader takes from two, and cuts every
// line end. The fast path needs no byte count for most lines: a piece that
// does not fill the columns ended with its line feed or at the end of input,
// so nothing is left to skip, and the tests of a line's first characters do
// not see the line end. Whether a piece filled the columns shows in the last
// byte of `line`, where sfgets puts its terminator only then. The count is
// taken where it decides something: for a data header line taken whole
// (text), whose line end is cut as the reference cuts it.
//
// The fast path holds while the stream's positions fit sftell: it asks
// sftell once every kWindow pieces, and reads by counting (the running byte
// count, as the reference would count but without sftell) where the window
// could reach past 2 GiB or the stream cannot tell its position.
template <int Width>
class LineReader {
   public:
    // Bytes behind the columns and their terminator that block-wise reads
    // of a piece may load, and never use.
    static constexpr int kPadding = 32;

    // The buffer of the pieces, the caller's: the reader's own state stays
    // out of reach of the stream calls, and in registers.
    using Piece = char[Width + 1 + kPadding];

    LineReader(sfile *stream, Piece &piece)
        : line(piece), stream_(stream), position_(sftell(stream)) {
        // The tests of a line's first characters, and the block-wise reads,
        // may look past the terminator of a short piece: at bytes of earlier
        // lines, never at undefined ones.
        std::memset(line, 0, sizeof(Piece));
    }
    VYR_ALWAYS_INLINE bool next() { return reads_uncounted() ? next_uncounted() : next_counted(); }
    // Whether the next line is read without a byte count: the fast path, in a
    // window below 2 GiB.
    VYR_ALWAYS_INLINE bool reads_uncounted() {
        if (window_ > 0) return true;
        if (window_ == 0 && fast_path::enabled) start_window();
        return window_ > 0;
    }
    // The columns, for the tests of a line's first characters: a NUL byte,
    // a line end and the terminator of a shorter piece match none of the
    // characters they look for, so they answer as for the text up to its
    // first NUL byte, line end cut or not, and never look further.
    std::string_view head() const { return {line, Width}; }
    // The line with its line end cut, as get_string_from_file leaves it, up
    // to its first NUL byte.
    VYR_ALWAYS_INLINE std::string_view text() {
        if (line[Width] != kCut) {
            line[Width] = kCut;
            long n = static_cast<long>(std::strlen(line));
            if (n > 0 && line[n - 1] == '\n') {
                long end = line_end_in(line, n);
                line[end] = '\0';
                return {line, static_cast<size_t>(end)};
            }
            // Without its line feed in sight, a NUL byte may hide it, or the
            // input ended: the byte count comes from the stream positions.
            cut_line_end(line, counted_again());
        }
        return line;
    }
    // The piece as sfgets left it, up to its first NUL byte: the line's first
    // Width characters, their line end cut or not.
    char *const line;

   private:
    static constexpr int kWindow = 4096;
    // The byte behind the columns: sfgets puts its terminator there only when
    // the piece fills them, and the line end of such a piece is cut at once;
    // it is set so where the line end is cut otherwise.
    static constexpr char kUnfilled = 1;
    static constexpr char kCut = '\0';

    VYR_ALWAYS_INLINE bool next_counted() {
        long n = read_counted_piece(line, Width + 1, stream_, &position_, fast_path::enabled);
        if (n < 0) return false;
        if (!cut_line_end(line, n)) {
            int eol;
            skip_rest_of_line(stream_, &eol);
            position_ = sftell(stream_);
        }
        line[Width] = kCut;
        return true;
    }

    VYR_ALWAYS_INLINE bool next_uncounted() {
        --window_;
        line[Width] = kUnfilled;
        if (!sfgets(line, Width + 1, stream_)) return false;
        if (line[Width] == kCut) {
            // A piece that filled the columns is Width bytes long, unless a
            // host's sfgets also writes behind the terminator of a shorter
            // one (fgets does not promise otherwise): a NUL byte inside the
            // columns leaves the length to the stream positions.
            long n = std::memchr(line, '\0', Width) ? counted_again() : Width;
            if (!cut_line_end(line, n)) {
                int eol;
                skip_rest_of_line(stream_, &eol);
                window_ = 0;  // the rest is no piece: the next line starts a window
            }
        }
        return true;
    }

    // A window of pieces from a known position. Outside one (-1), the
    // counting read goes on from that position to the end.
    VYR_ALWAYS_INLINE void start_window() {
        window_start_ = position_ = sftell(stream_);
        constexpr long long kReach = static_cast<long long>(kWindow) * Width;
        window_ = window_size_ = position_ >= 0 && position_ <= INT_MAX - kReach ? kWindow : -1;
    }

    // The byte count of the last piece: the pieces of the window read again
    // from its start, the last with the positions around it. The window
    // starts anew after it, so that no piece is read again twice.
    VYR_ALWAYS_INLINE long counted_again() {
        int after = sftell(stream_);
        if (after < 0 || sfseek(stream_, window_start_, 0) != 0) {
            return static_cast<long>(std::strlen(line));
        }
        char again[Width + 1];
        for (int i = window_; i < window_size_ - 1; ++i) sfgets(again, Width + 1, stream_);
        int before = sftell(stream_);
        sfgets(again, Width + 1, stream_);
        window_start_ = after;
        window_size_ = window_;
        return piece_length(line, before, after);
    }

    sfile *stream_;
    int position_;         // before the next line when counting; -1 past 2 GiB
    int window_ = 0;       // pieces left in the window; 0: none begun; -1: counting
    int window_size_ = 0;  // pieces left when the window started
    int window_start_ = 0;
};

}  // namespace vyr
