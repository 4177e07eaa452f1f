// Fixtures of the molfile block tests: what a stream holds after a read, what
// a writer writes, and data items as plain values.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "internal.hpp"
#include "test_support.hpp"

namespace vyrtest {

// What the stream holds after a read: the next line without its line end, or
// "<end>" at the end of input.
inline std::string next_line(sfile *stream) {
    char text[256];
    int eol = 0;
    if (!get_string_from_file(text, 200, stream, &eol)) return "<end>";
    if (!eol) vyr::skip_rest_of_line(stream, &eol);
    return text;
}

// Everything a writer puts on an sfile.
inline std::string written_by(const std::function<void(sfile *)> &write) {
    TempDir dir;
    std::string path = dir.file("out.mol");
    {
        SfilePtr out = open_sfile(path, "wb");
        write(out.get());
    }
    return read_file(path);
}

// Everything a FILE * twin writes, with its result.
inline std::string written_to_file(const std::function<int(FILE *)> &write, int *result) {
    TempDir dir;
    std::string path = dir.file("out.mol");
    FILE *fp = std::fopen(path.c_str(), "wb");
    *result = write(fp);
    std::fputs("after\n", fp);  // the host's stream stays open and usable
    std::fclose(fp);
    return read_file(path);
}

// The text with CR LF line ends.
inline std::string with_crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A data item as values, a null value as "(null)".
struct Item {
    std::string header, field_name, reg_num, value;
    bool operator==(const Item &other) const {
        return header == other.header && field_name == other.field_name &&
               reg_num == other.reg_num && value == other.value;
    }
};
inline void PrintTo(const Item &item, std::ostream *out) {
    *out << "{" << ::testing::PrintToString(item.header) << ", "
         << ::testing::PrintToString(item.field_name) << ", "
         << ::testing::PrintToString(item.reg_num) << ", " << ::testing::PrintToString(item.value)
         << "}";
}

inline std::vector<Item> items_of(const mdl_data_block &block) {
    std::vector<Item> items;
    for (int i = 0; i < block.n_data; ++i) {
        const mdl_data_item &item = block.items[i];
        items.push_back(
            {item.header, item.field_name, item.reg_num, item.value ? item.value : "(null)"});
    }
    return items;
}

// The wanted-name list as the data block reader takes it: consecutive 81-byte
// slots.
inline std::string name_slots(const std::vector<std::string> &names) {
    std::string slots(81 * names.size(), '\0');
    for (size_t i = 0; i < names.size(); ++i) slots.replace(81 * i, names[i].size(), names[i]);
    return slots;
}

}  // namespace vyrtest
