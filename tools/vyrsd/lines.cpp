#include "lines.hpp"

#include <cstring>
#include <vector>

#include "VyrSdFile.h"

namespace vyrsd {

bool LineReader::next() {
    line_.clear();
    char chunk[4096];
    bool any = false;
    for (;;) {
        int before = sftell(stream_);
        if (!sfgets(chunk, static_cast<int>(sizeof chunk), stream_)) break;
        any = true;
        end_ = sftell(stream_);
        // A NUL byte hides the rest of a chunk from strlen: the positions
        // give its length.
        size_t length =
            before >= 0 && end_ > before ? static_cast<size_t>(end_ - before) : std::strlen(chunk);
        line_.append(chunk, length);
        if (length > 0 && chunk[length - 1] == '\n') break;
    }
    text_ = line_;
    if (!text_.empty() && text_.back() == '\n') text_.remove_suffix(1);
    if (!text_.empty() && text_.back() == '\r' && text_.size() + 1 == line_.size()) {
        text_.remove_suffix(1);
    }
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
