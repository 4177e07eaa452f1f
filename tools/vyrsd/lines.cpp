/*
 * Reads lines of any length in chunks and keeps only their start, while still measuring and
 * classifying the whole line. LineReader::next hands each chunk to take, which updates the blank
 * flags and the kept text, and then works out the line end. line_in_record counts lines with the
 * same reader.
 */
#include "lines.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "VyrSdFile.h"

namespace vyrsd {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void LineReader::take(std::string_view piece) {
    // The flags look at all bytes of the piece, even those past kKept that are not stored.
    for (char c : piece) {
        if (c == '\0') nul_seen_ = true;
        if (is_blank(c)) continue;
        blank_ = false;
        if (!nul_seen_) blank_to_nul_ = false;
    }
    if (line_.size() < kKept) line_.append(piece.substr(0, kKept - line_.size()));
}

bool LineReader::next() {
    line_.clear();
    blank_ = blank_to_nul_ = true;
    nul_seen_ = false;
    char chunk[4096];
    bool any = false;
    size_t total = 0;
    char last = '\0';
    char before_last = '\0';
    for (;;) {
        int before = sftell(stream_);
        // A chunk holds at most 4095 bytes and a NUL, so a longer line takes several rounds.
        if (!sfgets(chunk, static_cast<int>(sizeof chunk), stream_)) break;
        any = true;
        end_ = sftell(stream_);
        // A NUL byte hides the rest of a chunk from strlen: the positions
        // give its length.
        size_t length =
            before >= 0 && end_ > before ? static_cast<size_t>(end_ - before) : std::strlen(chunk);
        take(std::string_view(chunk, length));
        total += length;
        if (length >= 2) {
            before_last = chunk[length - 2];
            last = chunk[length - 1];
        } else if (length == 1) {
            // CR and LF can fall into different chunks, so the last byte of the earlier chunk is
            // carried over.
            before_last = last;
            last = chunk[0];
        }
        if (length > 0 && chunk[length - 1] == '\n') break;
    }
    // The line end: a final LF, with the CR right before it.
    size_t ending = total >= 1 && last == '\n' ? (total >= 2 && before_last == '\r' ? 2 : 1) : 0;
    // "ab" with CR LF has total 4 and ending 2, which leaves a length of 2.
    length_ = total - ending;
    text_ = std::string_view(line_).substr(0, std::min(line_.size(), length_));
    return any;
}

std::string data_field_name(std::string_view header_line) {
    constexpr size_t data_columns = 256;
    std::string head(header_line.substr(0, data_columns));
    std::vector<char> name(head.size() + 1);
    std::vector<char> registry_number(head.size() + 1);
    parse_mdl_data_header(head.c_str(), name.data(), registry_number.data());
    return name.data();
}

int line_in_record(sfile *stream, int start, int position) {
    if (position <= start || sfseek(stream, start, 0) != 0) return 1;
    LineReader reader(stream);
    int line = 1;
    while (reader.next() && reader.end() < position) ++line;
    return line;
}

}  // namespace vyrsd
