// The data block reader's two ways of reading lines: the fast path (one read
// per line, the position counted) and the reference path (read_line_columns
// for every line). Both must leave the same records, results, messages and
// stream positions, allocate the same way and fail the same way at every
// allocation; and a value buffer is allocated only for an item that is filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "path_switch.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

const char kOutOfMemory[] = "error allocating memory in read_mdl_data_block\n";

std::string repeated(size_t n, char c) { return std::string(n, c); }

// The wanted-name list as the reader takes it: consecutive 81-byte slots,
// filled with "u" behind each terminator so that a byte read past it would
// show.
// A name of 81 characters fills its slot without a terminator.
std::string name_slots(const std::vector<std::string> &names) {
    std::string slots(81 * names.size(), 'u');
    for (size_t i = 0; i < names.size(); ++i) {
        std::string terminated = names[i] + '\0';
        std::memcpy(&slots[81 * i], terminated.data(), std::min<size_t>(terminated.size(), 81));
    }
    return slots;
}

struct ItemSeen {
    std::string header, field_name, reg_num, value;
    int value_size;
    bool operator==(const ItemSeen &o) const {
        return header == o.header && field_name == o.field_name && reg_num == o.reg_num &&
               value == o.value && value_size == o.value_size;
    }
};

// Everything a read leaves that a host can see, and the allocations it made.
struct Outcome {
    int result = -1;
    int n_data = -1;
    bool items_null = false;
    std::vector<ItemSeen> items;
    // The items of the array that were not filled: true for each whose value
    // is null with value_size 0 and empty texts.
    std::vector<bool> unfilled_clean;
    int position = -1;  // sftell afterwards
    std::string messages;
    long allocations = 0;
    bool operator==(const Outcome &o) const {
        return result == o.result && n_data == o.n_data && items_null == o.items_null &&
               items == o.items && unfilled_clean == o.unfilled_clean && position == o.position &&
               messages == o.messages && allocations == o.allocations;
    }
};

void PrintTo(const Outcome &o, std::ostream *out) {
    *out << "{result " << o.result << ", n_data " << o.n_data << ", position " << o.position
         << ", allocations " << o.allocations << ", messages "
         << ::testing::PrintToString(o.messages) << ", items";
    for (const ItemSeen &item : o.items) {
        *out << " {" << ::testing::PrintToString(item.header) << ", "
             << ::testing::PrintToString(item.field_name) << ", "
             << ::testing::PrintToString(item.reg_num) << ", "
             << ::testing::PrintToString(item.value) << ", " << item.value_size << "}";
    }
    *out << "}";
}

struct Read {
    std::string text;
    std::vector<std::string> names;
    size_t start = 0;  // where the stream stands when the reader is called
};

// Reads the block of `read` on the chosen path with allocation `fail_at`
// failing (-1: none) and releases it as a host does.
Outcome read_block(const Read &read, bool fast, long fail_at = -1) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("record.sdf", read.text));
    EXPECT_EQ(sfseek(stream.get(), static_cast<int>(read.start), 0), 0);
    std::string slots = name_slots(read.names);
    int count = static_cast<int>(read.names.size());
    Outcome o;
    MessageCapture capture;
    mdl_data_block block{99, nullptr};
    {
        PathSwitch path(fast);
        fail_allocation(fail_at);
        o.result = read_mdl_data_block(stream.get(), &block, count, slots.data());
        o.allocations = vyr::alloc_hook::count;
        reset_allocation_hook();
    }
    o.n_data = block.n_data;
    o.items_null = block.items == nullptr;
    for (int i = 0; block.items && i < count; ++i) {
        const mdl_data_item &item = block.items[i];
        if (i < block.n_data) {
            o.items.push_back({item.header, item.field_name, item.reg_num,
                               item.value ? item.value : "(null)", item.value_size});
        } else {
            o.unfilled_clean.push_back(item.value == nullptr && item.value_size == 0 &&
                                       !item.header[0] && !item.field_name[0] && !item.reg_num[0]);
        }
    }
    o.position = sftell(stream.get());
    o.messages = capture.text();
    free_mdl_mol(nullptr, &block);
    return o;
}

// Names of the form "N<k>" whose search begins in the same bucket among
// count wanted names, as many as asked for.
std::vector<std::string> colliding_names(int count, size_t how_many) {
    std::map<size_t, std::vector<std::string>> by_bucket;
    for (int k = 0;; ++k) {
        std::string name = "N" + std::to_string(k);
        auto &names = by_bucket[vyr::wanted_name_bucket(name, count)];
        names.push_back(name);
        if (names.size() == how_many) return names;
    }
}

struct Case {
    const char *description;
    Read read;
};
void PrintTo(const Case &c, std::ostream *out) { *out << c.description; }

std::vector<Case> cases() {
    const std::string atom_line =
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0";
    // A line of 20000 columns with a "$" wherever a rest-of-line read of 5999
    // characters would stop after the first 256 columns.
    std::string trap = repeated(20000, 'a');
    for (size_t at = 256 + 5999; at < trap.size(); at += 5999) trap[at] = '$';
    const std::string nul(1, '\0');
    // Lines around the width of 256 columns, the columns ending in CR or LF
    // or a byte more.
    std::string widths = "> <W>\n";
    for (size_t n : {254, 255, 256, 257, 258}) {
        widths += repeated(n, 'w') + "\n";
        widths += repeated(n, 'c') + "\r\n";
        widths += repeated(n - 2, 'r') + "\rX\n";  // a CR that ends no line
        widths += repeated(n - 1, 'r') + "\rXY\n";
    }
    widths += "\n$$$$\n";

    return {
        {"items in order of first occurrence",
         {"> <C>\nc\n\n> <X>\nx\n\n> <A> (7)\na1\na2\n\n$$$$\nnext\n", {"A", "B", "C"}}},
        {"lines around 256 columns", {widths, {"W"}}},
        {"a long line in a value, outside items and in a skipped item",
         {"> <A>\n" + trap + "\nw\n\n" + trap + "\n> <X>\n" + trap + "\n\n$$$$\nnext\n", {"A"}}},
        {"a header line longer than 256 columns",
         {">  <A> (" + repeated(300, 'r') + ")\nv\n\n> " + repeated(260, ' ') + "<B>\nb\n\n$$$$\n",
          {"A", "B"}}},
        {"CR LF line ends",
         {"M  END\r\n> <A> (7)\r\nv1\r\nv2\r\n\r\n> <X>\r\nx\r\n\r\n$$$$\r\nnext\r\n", {"A"}}},
        {"a lone CR line and blank lines of tabs",
         {"> <A>\n\r\nv\n \t\n> <B>\n\r\n\r\n$$$$\n", {"A", "B"}}},
        {"NUL bytes in values, names and header lines",
         {"> <A" + nul + "B>\nv" + nul + "w\n" + nul + "\n\n> <C>\n" + nul + "x\n" + nul +
              "\n\n> <D>\nd" + nul + "\n\n$$$$\n",
          {"A", "C", "D"}}},
        {"a NUL byte hiding the line feed, around 256 columns",
         {"> <A>\n" + repeated(250, 'a') + nul + "\n" + repeated(255, 'b') + nul + "\n" +
              repeated(256, 'c') + nul + "\n" + repeated(257, 'd') + nul + "\n" + nul +
              repeated(300, 'e') + "\n\n$$$$\n",
          {"A"}}},
        {"NUL bytes before the end of input", {"> <A>\nv\n" + repeated(3, '\0'), {"A"}}},
        {"a run of NUL bytes longer than a line",
         {"> <A>\n" + repeated(7000, '\0') + "\n\n$$$$\n", {"A"}}},
        {"starting on M  END",
         {atom_line + "\nM  END\n> <A>\nv\n\n$$$$\n", {"A"}, atom_line.size() + 1}},
        {"starting on M END", {"M END\n> <A>\nv\n\n$$$$\n", {"A"}}},
        {"starting on an empty line", {"\n> <A>\nv\n\n$$$$\n", {"A"}}},
        {"starting on a header line, read again", {"> <A>\nv\n\n$$$$\n", {"A"}}},
        {"starting on another line, read again", {"junk\n> <A>\nv\n\n$$$$\n", {"A"}}},
        {"no wanted names", {"> <A>\nv\n\n$$$$\nnext\n", {}}},
        {"record without items", {"$$$$\nnext\n", {"A"}}},
        {"a value that runs into the next record",
         {"> <A>\nv\n$$$$\nmol 2\n\n> <A>\nw\n\n$$$$\nnext\n", {"A"}}},
        {"missing $$$$: end of input in a value", {"> <A>\nv1\nv2", {"A"}}},
        {"missing $$$$: end of input in a skipped item", {"> <X>\nx\n", {"A"}}},
        {"missing $$$$: a final $$$$ without line end", {"> <A>\nv\n\n$$$$", {"A"}}},
        {"missing $$$$: a long last line without line end",
         {"> <A>\nv\n" + repeated(300, 'x'), {"A"}}},
        {"missing $$$$: a last line of exactly 256 columns",
         {"> <A>\nv\n" + repeated(256, 'x'), {"A"}}},
        {"an empty file", {"", {"A"}}},
        {"a value that grows several times",
         {[] {
              std::string text = "> <A>\n";
              for (int i = 0; i < 40; ++i)
                  text += repeated(250, static_cast<char>('a' + i % 26)) + "\n";
              return text + "\n> <B>\nb\n\n$$$$\n";
          }(),
          {"A", "B", "C"}}},
    };
}

// Reads that find wanted names through the name index, with the field
// names and values they give (the index is the same on both paths, so these
// are checked against what they must give).
struct NameCase {
    const char *description;
    Read read;
    std::vector<std::pair<std::string, std::string>> items;  // field name, value
};

std::vector<NameCase> name_cases() {
    const std::vector<std::string> eight = colliding_names(8, 6);
    const std::string long_name = repeated(80, 'n');
    std::string many_text;
    std::vector<std::pair<std::string, std::string>> many_items;
    for (int i = 299; i >= 0; i -= 3) {
        std::string name = "F" + std::to_string(i), value = "v" + std::to_string(i);
        many_text += "> <" + name + ">\n" + value + "\n\n";
        if (i < 200) many_items.push_back({name, value});
    }
    std::vector<std::string> many_names;
    for (int i = 0; i < 200; ++i) many_names.push_back("F" + std::to_string(i));
    return {
        {"wanted names repeated in the list",
         {"> <B>\nb\n\n> <A>\na\n\n> <A>\nagain\n\n> <C>\nc\n\n$$$$\n",
          {"A", "B", "A", "C", "B", "A"}},
         {{"B", "b"}, {"A", "again"}, {"C", "c"}}},
        {"names that collide in the hash, wanted and not",
         {"> <" + eight[3] + ">\nv3\n\n> <" + eight[0] + ">\nv0\n\n> <" + eight[5] +
              ">\nv5\n\n> <" + eight[1] + ">\nv1\n\n> <" + eight[4] + ">\nv4\n\n$$$$\n",
          {eight[0], eight[1], eight[2], eight[3], eight[0], "X", "Y", "Z"}},
         {{eight[3], "v3"}, {eight[0], "v0"}, {eight[1], "v1"}}},
        {"names that differ only as prefixes",
         {"> <AB>\nab\n\n> <A>\na\n\n> <ABC>\nabc\n\n> <>\nempty\n\n> <ABCD>\nabcd\n\n$$$$\n",
          {"ABC", "A", "", "AB"}},
         {{"AB", "ab"}, {"A", "a"}, {"ABC", "abc"}, {"", "empty"}}},
        {"a name longer than 80 characters matches cut",
         {"> <" + long_name + "xyz>\nlong\n\n$$$$\n", {long_name}},
         {{long_name, "long"}}},
        {"a wanted name filling its whole slot matches nothing",
         {"> <" + long_name + ">\nv\n\n$$$$\n", {long_name + "x"}},
         {}},
        {"many names", {many_text + "$$$$\n", many_names}, many_items},
    };
}

TEST(NameIndex, FindsTheFirstEqualName) {
    for (const NameCase &c : name_cases()) {
        SCOPED_TRACE(c.description);
        Outcome o = read_block(c.read, true);
        EXPECT_EQ(o.result, 1);
        std::vector<std::pair<std::string, std::string>> items;
        for (const ItemSeen &item : o.items) items.push_back({item.field_name, item.value});
        EXPECT_EQ(items, c.items);
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> all = cases();
    for (const NameCase &c : name_cases()) all.push_back({c.description, c.read});
    return all;
}

class BothPaths : public ::testing::TestWithParam<Case> {};

TEST_P(BothPaths, GiveTheSameRead) {
    const Read &read = GetParam().read;
    Outcome fast = read_block(read, true);
    Outcome reference = read_block(read, false);
    EXPECT_EQ(fast, reference);
    EXPECT_EQ(fast.messages, "");
}

TEST_P(BothPaths, FailTheSameWayAtEveryAllocation) {
    const Read &read = GetParam().read;
    const long total = read_block(read, false).allocations;
    for (long i = 0; i < total; ++i) {
        SCOPED_TRACE("allocation " + std::to_string(i) + " of " + std::to_string(total));
        Outcome fast = read_block(read, true, i);
        Outcome reference = read_block(read, false, i);
        EXPECT_EQ(fast, reference);
        EXPECT_EQ(fast.result, 0);
        EXPECT_EQ(fast.messages, kOutOfMemory);
        // Either the block is empty or it holds what was read before a value
        // could not grow, every item with its value.
        EXPECT_EQ(fast.items_null, fast.n_data == 0);
        for (const ItemSeen &item : fast.items) EXPECT_NE(item.value, "(null)");
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BothPaths, ::testing::ValuesIn(all_cases()));

TEST(CollidingNames, AreFoundThroughTheirCollisions) {
    // The case above is only worth its name when the names do collide.
    std::vector<std::string> names = colliding_names(8, 6);
    for (const std::string &name : names) {
        EXPECT_EQ(vyr::wanted_name_bucket(name, 8), vyr::wanted_name_bucket(names[0], 8));
    }
    // A name wanted twice fills one item, also behind a collision: names[1]
    // is wanted at indices 1 and 3, names[0] at 0 and 2.
    Outcome o = read_block({"> <" + names[1] + ">\nb\n\n> <" + names[0] + ">\na\n\n$$$$\n",
                            {names[0], names[1], names[0], names[1], names[2]}},
                           true);
    ASSERT_EQ(o.n_data, 2);
    EXPECT_EQ(o.items[0].value, "b");
    EXPECT_EQ(o.items[1].value, "a");
}

// Only the items filled take a value buffer; the others stay without one.
TEST(UnfilledItems, AllocateNoValue) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("F" + std::to_string(i));
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast path" : "reference path");
        Outcome o = read_block({"> <F7>\nx\n\n> <F30>\ny\n\n> <Q>\nq\n\n$$$$\n", names}, fast);
        EXPECT_EQ(o.result, 1);
        ASSERT_EQ(o.n_data, 2);
        EXPECT_EQ(o.items[0].field_name, "F7");
        EXPECT_EQ(o.items[1].field_name, "F30");
        // The slot table with the name index, the item array, two values.
        EXPECT_EQ(o.allocations, 4);
        EXPECT_EQ(o.unfilled_clean, std::vector<bool>(48, true));

        Outcome none = read_block({"> <Q>\nq\n\n$$$$\n", names}, fast);
        EXPECT_EQ(none.n_data, 0);
        EXPECT_TRUE(none.items_null);
        EXPECT_EQ(none.allocations, 2);
    }
}

// The wanted names are read at the first header line, not before: a record
// without items never looks at them.
TEST(WantedNames, AreNotReadWithoutAHeaderLine) {
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast path" : "reference path");
        TempDir dir;
        SfilePtr stream = open_sfile(dir.write("record.sdf", "M  END\n$$$$\nnext\n"));
        mdl_data_block block{0, nullptr};
        PathSwitch path(fast);
        EXPECT_EQ(read_mdl_data_block(stream.get(), &block, 3, nullptr), 1);
        EXPECT_EQ(block.n_data, 0);
        EXPECT_EQ(block.items, nullptr);
        EXPECT_EQ(sftell(stream.get()), 12);
    }
}

// A value grows when it comes within 4 bytes of its capacity: the text of
// total characters joined so far (the joining line feed not counted) grows
// the buffer once total >= value_size - 4.
TEST(ValueGrowth, AtFourBytesBelowTheCapacity) {
    auto value_size_after = [](size_t last_line) {
        std::string text = "> <A>\n" + repeated(255, 'a') + "\n" + repeated(255, 'b') + "\n" +
                           repeated(255, 'c') + "\n" + repeated(last_line, 'd') + "\n\n$$$$\n";
        Outcome o = read_block({text, {"A"}}, true);
        EXPECT_EQ(o.n_data, 1);
        return o.items.empty() ? 0 : o.items[0].value_size;
    };
    // 767 characters held, then a line of 252: total 1019 stays in 1024.
    EXPECT_EQ(value_size_after(252), 1024);
    // A line of 253: total 1020 = 1024 - 4 grows to 1020 x 1.4 + 20.
    EXPECT_EQ(value_size_after(253), 1448);
}

}  // namespace

// The record skips divide the input into lines as read_line_head does on both
// paths: where a line ends, a CR in its 255th column, a long line, NUL bytes,
// and more lines than the fast path reads between two positions.
TEST(RecordSkips, EndWhereTheReferenceEnds) {
    const std::string nul(1, '\0');
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "v\n";
    const std::string texts[] = {
        "> <A>\nv\n\n$$$$\nnext\n",
        repeated(253, 'x') + "\r$$$$\nnext\n",
        repeated(254, 'x') + "\r$$$$\nnext\n$$$$\nlast\n",
        repeated(255, 'x') + "\n$$$$\nnext\n",
        repeated(255, 'x') + "\r\n$$$$\nnext\n",
        repeated(256, 'x') + "$\n$$$$\nnext\n",
        "$" + repeated(300, 'c') + "\nnext\n",
        "ab" + nul + "\n$$$$\nnext\n",
        nul + "$$$\n" + repeated(260, 'n') + nul + "\n$" + nul + "\nnext\n",
        repeated(7000, 'w') + "\n" + lines + "$$$$\nnext\n",
        lines + repeated(300, 'w') + "\n" + lines + "$$$$\nnext\n",
        "> <A>\nv\n$$$$",
        "no delimiter\n",
        "",
    };
    for (auto skip : {skip_mdl_data_block, skip_to_next_mol}) {
        for (size_t i = 0; i < std::size(texts); ++i) {
            SCOPED_TRACE(i);
            TempDir dir;
            std::string path = dir.write("record.sdf", texts[i]);
            int results[2], positions[2];
            for (bool fast : {true, false}) {
                PathSwitch chosen(fast);
                SfilePtr stream = open_sfile(path);
                results[fast] = skip(stream.get());
                positions[fast] = sftell(stream.get());
            }
            EXPECT_EQ(results[1], results[0]);
            EXPECT_EQ(positions[1], positions[0]);
        }
    }
}
