// The data block of SD records: reading items by wanted name, skipping the
// rest of a record, writing items back, flattening values for display, and a
// whole SD file read record by record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "internal.hpp"
#include "test_support.hpp"

using namespace vyrtest;

namespace {

// The tests compare this for equality with the whole captured text, final newline included, so a
// missing message and a repeated one both fail.
const char kOutOfMemory[] = "error allocating memory in read_mdl_data_block\n";

// Holds its own copies of the four texts, so the comparison can still be made after the block they
// came from is released.
struct Item {
    std::string header, field_name, reg_num, value;
    bool operator==(const Item &other) const {
        return header == other.header && field_name == other.field_name &&
               reg_num == other.reg_num && value == other.value;
    }
};
// GoogleTest finds this by the argument's type when a comparison fails. PrintToString quotes and
// escapes, so a stray CR, LF or trailing blank shows in the report.
void PrintTo(const Item &item, std::ostream *out) {
    *out << "{" << ::testing::PrintToString(item.header) << ", "
         << ::testing::PrintToString(item.field_name) << ", "
         << ::testing::PrintToString(item.reg_num) << ", " << ::testing::PrintToString(item.value)
         << "}";
}

// The wanted-name list as the reader takes it: consecutive 81-byte slots.
std::string name_slots(const std::vector<std::string> &names) {
    // The zero fill supplies the terminator and padding of each slot, which leaves room for names
    // of up to 80 characters.
    std::string slots(81 * names.size(), '\0');
    // Replacing exactly as many bytes as the name is long keeps the string's size. For A, B and C
    // the names land at offsets 0, 81 and 162 of 243 bytes.
    for (size_t i = 0; i < names.size(); ++i) slots.replace(81 * i, names[i].size(), names[i]);
    return slots;
}

// Walks n_data items, not the number of wanted names, since slots after the found items may be
// unfilled. A null value becomes "(null)", which keeps it apart from an empty one.
std::vector<Item> items_of(const mdl_data_block &block) {
    std::vector<Item> items;
    for (int i = 0; i < block.n_data; ++i) {
        const mdl_data_item &item = block.items[i];
        items.push_back(
            {item.header, item.field_name, item.reg_num, item.value ? item.value : "(null)"});
    }
    return items;
}

// Releases what the reader allocated, as a host does.
void release(mdl_data_block &block) {
    // The null first argument stands for the connection table: the blocks passed here were read
    // without one.
    free_mdl_mol(nullptr, &block);
    init_mdl_data_block(&block);
}

// A snapshot held by value, because the block and its stream are both gone when read_block
// returns. items_null is kept beside items, as an empty vector cannot tell a null array from an
// allocated one with no items.
struct BlockRead {
    int result;
    std::vector<Item> items;
    bool items_null;
    std::string rest;  // the file from where the stream stands afterwards
    std::string messages;
};

// Writes the text to a file, reads one block from its start and records what came of it. With no
// wanted names the reader gets a count of 0 and a null pointer in place of the slots.
BlockRead read_block(const std::string &text, const std::vector<std::string> &names) {
    // Declared before the stream: locals are destroyed in reverse order, so the stream is let go
    // before the directory object.
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("record.sdf", text));
    std::string slots = name_slots(names);
    MessageCapture capture;
    mdl_data_block block{99, nullptr};  // what it held is not looked at
    BlockRead read{};
    read.result = read_mdl_data_block(stream.get(), &block, static_cast<int>(names.size()),
                                      names.empty() ? nullptr : slots.data());
    // Copied out here because release(block) below frees the strings these items are built from.
    read.items = items_of(block);
    read.items_null = block.items == nullptr;
    // The stream's position serves as an index into the text, which works because the file holds
    // the same bytes, CR LF included. A position beyond the text, or -1 after the cast, makes
    // substr throw and so fails the test.
    read.rest = text.substr(static_cast<size_t>(sftell(stream.get())));
    read.messages = capture.text();
    release(block);
    return read;
}

std::string repeated(size_t n, char c) { return std::string(n, c); }

// A line of 20000 columns with a "$" wherever a rest-of-line read of 5999
// characters would stop after the first 256 (or 255) columns, once or more:
// a reader that does not consume the whole line sees a phantom record end.
std::string dollar_trap_line() {
    // The first 256 columns stay "a", so a value cut to 256 columns is known in advance.
    std::string line = repeated(20000, 'a');
    // Starting from 256 the "$" goes to indices 6255, 12254 and 18253; starting from 255, to 6254,
    // 12253 and 18252. The next step would pass the 20000 columns and ends the loop.
    for (size_t start : {256u, 255u}) {
        for (size_t at = start + 5999; at < line.size(); at += 5999) line[at] = '$';
    }
    return line;
}

// ---- Reading ---------------------------------------------------------------

struct ReadCase {
    // Used both as the failure trace and as the printed form of the parameter.
    const char *description;
    std::string text;  // from just after the connection table's "M  END"
    std::vector<std::string> names;
    int result;
    // In the order the reader should give them, which is the order of first occurrence in the
    // text.
    std::vector<Item> items;
    std::string rest;
};

// The result is 1 where a complete line beginning with "$" ended the block and 0 where the input
// ran out first. Items found before the input ran out are still expected with a 0, so the two must
// not be read as "items" and "no items".
std::vector<ReadCase> read_cases() {
    const std::string long_line = dollar_trap_line();
    // Longer than the 80 characters expected in reg_num, yet the header line made from it has only
    // 8 + 100 + 1 = 109 columns. The header therefore stays whole and just the number is cut.
    const std::string long_reg = repeated(100, 'r');
    // A header line of 256 columns: the ")" at column 256 does not fit the field.
    const std::string header256 = ">  <A> (" + repeated(247, 'r') + ")";
    return {
        {"record without data items", "$$$$\nnext\n", {"A"}, 1, {}, "next\n"},
        {"starting on M  END",
         "M  END\n> <A>\nv\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         "next\n"},
        {"starting on M END", "M END\n> <A>\nv\n\n$$$$\n", {"A"}, 1, {{"> <A>", "A", "", "v"}}, ""},
        {"starting on an empty line",
         "\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"starting on a header line, which is read again",
         "> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"starting on another line, which is ignored",
         "M  ENX\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"no wanted names: every item skipped",
         "> <A>\nv\n\n> <B>\nw\n\n$$$$\nnext\n",
         {},
         1,
         {},
         "next\n"},
        {"order of first occurrence, not of the names",
         "> <C>\nc\n\n> <X>\nx\n\n> <A>\na\n\n$$$$\n",
         {"A", "B", "C"},
         1,
         {{"> <C>", "C", "", "c"}, {"> <A>", "A", "", "a"}},
         ""},
        {"names match byte for byte", "> <a>\nv\n\n> <A >\nw\n\n$$$$\n", {"A"}, 1, {}, ""},
        {"a field twice: the later occurrence wins",
         "> <A> (1)\nfirst\nold\n\n> <A> (2)\nsecond\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A> (2)", "A", "2", "second"}},
         ""},
        {"a field twice, the later without value lines: the value stays",
         "> <A> (1)\nfirst\n\n> <A> (2)\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A> (2)", "A", "2", "first"}},
         ""},
        {"a name listed twice gives one item",
         "> <A>\nv\n\n> <A>\nw\n\n$$$$\n",
         {"A", "A"},
         1,
         {{"> <A>", "A", "", "w"}},
         ""},
        {"three value lines joined by LF",
         ">  <MP> (DT12)\n12\n 14 \n16\n\n$$$$\n",
         {"MP"},
         1,
         {{">  <MP> (DT12)", "MP", "DT12", "12\n 14 \n16"}},
         ""},
        {"an item without value lines", "> <A>\n\n$$$$\n", {"A"}, 1, {{"> <A>", "A", "", ""}}, ""},
        {"a value line of 300 columns keeps 256",
         "> <A>\n" + repeated(300, 'x') + "\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", repeated(256, 'x')}},
         ""},
        {"a long value line never gives a phantom record end",
         "> <A>\n" + long_line + "\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", repeated(256, 'a') + "\nw"}},
         "next\n"},
        {"the same for a line outside items",
         long_line + "\n> <A>\nv\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         "next\n"},
        {"the same inside a skipped item",
         "> <X>\n" + long_line + "\n\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"a wanted item ends at a line of blanks and tabs",
         "> <A>\nv\n \t \n> <B>\nw\n\n$$$$\n",
         {"A", "B"},
         1,
         {{"> <A>", "A", "", "v"}, {"> <B>", "B", "", "w"}},
         ""},
        {"a skipped item ends only at an empty line",
         "> <X>\nx\n   \n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {},
         ""},
        {"a header right after value lines is a value line",
         "> <A>\nv\n> <B>\nw\n\n$$$$\n",
         {"A", "B"},
         1,
         {{"> <A>", "A", "", "v\n> <B>\nw"}},
         ""},
        {"a header right after a skipped item's lines is skipped",
         "> <X>\nx\n> <A>\nv\n\n$$$$\n",
         {"A"},
         1,
         {},
         ""},
        {"a wanted value runs into $$$$: the next record joins it",
         "> <A>\nv\n$$$$\nmol 2\n  line 2\n\n> <A>\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "w"}},
         "next\n"},
        {"a wanted value runs into $$$$, later field unwanted",
         "> <A>\nv\n$$$$\nmol 2\n  line 2\n\n> <B>\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v\n$$$$\nmol 2\n  line 2"}},
         "next\n"},
        {"a skipped value runs into $$$$: skipped up to an empty line",
         "> <X>\nv\n$$$$\nmol 2\n\n> <A>\nw\n\n$$$$\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "w"}},
         "next\n"},
        {"any line beginning with $ ends the block",
         "> <A>\nv\n\n$end\nnext\n",
         {"A"},
         1,
         {{"> <A>", "A", "", "v"}},
         "next\n"},
        {"a registry number longer than the field is cut",
         ">  <A> (" + long_reg + ")\nv\n\n$$$$\n",
         {"A"},
         1,
         {{">  <A> (" + long_reg + ")", "A", repeated(80, 'r'), "v"}},
         ""},
        {"a header line of 256 columns is cut to 255",
         header256 + "\nv\n\n$$$$\n",
         {"A"},
         1,
         {{header256.substr(0, 255), "A", repeated(80, 'r'), "v"}},
         ""},
        {"CR LF line ends",
         "> <A> (7)\r\nv1\r\nv2\r\n\r\n$$$$\r\nnext\r\n",
         {"A"},
         1,
         {{"> <A> (7)", "A", "7", "v1\nv2"}},
         "next\r\n"},
        {"a line of 255 columns ended by CR LF keeps no CR",
         "> <A>\r\n" + repeated(255, 'y') + "\r\nz\r\n\r\n$$$$\r\n",
         {"A"},
         1,
         {{"> <A>", "A", "", repeated(255, 'y') + "\nz"}},
         ""},
        {"a line of 256 columns ended by CR LF",
         "> <A>\r\n" + repeated(256, 'y') + "\r\n\r\n$$$$\r\n",
         {"A"},
         1,
         {{"> <A>", "A", "", repeated(256, 'y')}},
         ""},
        // End of input before a line beginning with "$".
        {"an empty file", "", {"A"}, 0, {}, ""},
        {"only a final $$$$ without line end", "$$$$", {"A"}, 0, {}, ""},
        {"items kept at end of file", "> <A>\nv\n\n", {"A"}, 0, {{"> <A>", "A", "", "v"}}, ""},
        {"a final $$$$ without line end is never seen",
         "> <A>\nv\n\n$$$$",
         {"A"},
         0,
         {{"> <A>", "A", "", "v"}},
         ""},
        {"a last value line without line end is never seen",
         "> <A>\nv1\nv2",
         {"A"},
         0,
         {{"> <A>", "A", "", "v1"}},
         ""},
        {"a long last line without line end is never seen",
         "> <A>\nv1\n" + repeated(300, 'x'),
         {"A"},
         0,
         {{"> <A>", "A", "", "v1"}},
         ""},
        {"end of file while skipping an item", "> <X>\nx\n", {"A"}, 0, {}, ""},
    };
}

// Without this GoogleTest would print the parameter as a dump of its bytes.
void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.description; }

class ReadDataBlock : public ::testing::TestWithParam<ReadCase> {};

// Each case is checked on four sides, since a reader can return the right items and still leave
// the stream in the wrong place for the next record.
TEST_P(ReadDataBlock, ResultItemsAndWhereTheStreamStands) {
    const ReadCase &c = GetParam();
    SCOPED_TRACE(c.description);
    BlockRead read = read_block(c.text, c.names);
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.items, c.items);
    // A block without items must have a null array, even though the reader takes one before it
    // knows whether a wanted field occurs.
    EXPECT_EQ(read.items_null, c.items.empty());
    EXPECT_EQ(read.rest, c.rest);
    // Holds for the cases with result 0 too: reaching the end of input is no reason for a message.
    EXPECT_EQ(read.messages, "");
}

// No name generator is given, so the instances are numbered by their place in the table; inserting
// a case in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ReadDataBlock, ::testing::ValuesIn(read_cases()));

// A long value grows its buffer by x 1.4 + 20 whenever the text would come
// within 4 bytes of its end.
TEST(ReadDataBlockValues, GrowAndReleaseUnfilledSlots) {
    std::string text = "> <B>\n";
    std::string value;
    // Five lines joined by LF make 5 x 200 + 4 = 1004 characters, the point from which the sixth
    // makes the buffer grow. All eight make 1607, which the grown buffer of 1705 bytes holds, so
    // one growth is enough.
    for (int i = 0; i < 8; ++i) {
        std::string line = repeated(200, static_cast<char>('a' + i));
        text += line + "\n";
        value += (i ? "\n" : "") + line;
    }
    // The first LF is the empty line that ends the item; the delimiter after it ends the block
    // with result 1.
    text += "\n$$$$\n";
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("record.sdf", text));
    // Just B occurs in the record, so one of the three slots gets filled, and it is items[0]
    // although B is second in the list.
    std::string slots = name_slots({"A", "B", "C"});
    mdl_data_block block{0, nullptr};
    ASSERT_EQ(read_mdl_data_block(stream.get(), &block, 3, slots.data()), 1);
    ASSERT_EQ(block.n_data, 1);
    EXPECT_EQ(block.items[0].value, value);
    // 1004 + 200 characters reach the margin: 1204 x 1.4 + 20 = 1705.
    EXPECT_EQ(block.items[0].value_size, 1705);
    // The array keeps its three items; the two unfilled ones have no value.
    EXPECT_EQ(block.items[1].value, nullptr);
    EXPECT_EQ(block.items[1].value_size, 0);
    EXPECT_EQ(block.items[2].value, nullptr);
    release(block);
}

// The size is computed as x 1.4 + 20 with the fraction dropped, and 0 stands for "no such size".
// 1533916877 x 1.4 + 20 is 2147483647.8, which is cut to INT_MAX; one more gives 2147483649.2,
// which no int holds, hence 0. Negative sizes give 0 as well.
TEST(ReadDataBlockValues, GrowthSizeCannotWrap) {
    // The added 20 makes the result larger than the input even where the factor alone would not.
    EXPECT_EQ(vyr::grown_value_size(0), 20);
    EXPECT_EQ(vyr::grown_value_size(1020), 1448);
    EXPECT_EQ(vyr::grown_value_size(1000000000), 1400000020);
    EXPECT_EQ(vyr::grown_value_size(1533916877), INT_MAX);
    EXPECT_EQ(vyr::grown_value_size(1533916878), 0);  // beyond what value_size holds
    EXPECT_EQ(vyr::grown_value_size(INT_MAX), 0);
    EXPECT_EQ(vyr::grown_value_size(-1), 0);
}

// Every allocation of a read made to fail in turn: the message once, result 0,
// nothing leaked. Failures of the slot table, the item array or a value buffer
// (taken when its item is first filled) leave the block empty; a failed growth
// keeps what was read.
TEST(ReadDataBlockValues, EveryAllocationFailure) {
    std::vector<std::string> lines;
    std::string text = "M  END\n> <A> (9)\n";
    for (int i = 0; i < 12; ++i) {
        lines.push_back(repeated(250, static_cast<char>('a' + i)));
        text += lines.back() + "\n";
    }
    // Starts with the empty line that ends A, so the rest expected after a failed growth of A is
    // its unread lines followed by this.
    const std::string after_a = "\n> <B>\nb\n\n$$$$\nnext\n";
    text += after_a;
    TempDir dir;
    std::string path = dir.write("record.sdf", text);
    std::string slots = name_slots({"A", "B", "C"});
    const long initial = 2;  // slot table, item array

    // Reopens the file for each call, so a run starts at "M  END" whatever the one before it left.
    // The rest is taken while the stream is still open.
    auto read = [&](mdl_data_block &block, std::string &rest) {
        SfilePtr stream = open_sfile(path);
        // Overwrites the block without releasing it. The caller has to release what an earlier
        // call returned before calling again, or that memory is lost.
        block = {99, nullptr};
        int result = read_mdl_data_block(stream.get(), &block, 3, slots.data());
        rest = text.substr(static_cast<size_t>(sftell(stream.get())));
        return result;
    };
    mdl_data_block block;
    std::string rest;
    // A clean run counts the allocations, and the loop below uses that count as its bound;
    // allocations are numbered from 0.
    long total = count_allocations([&] { EXPECT_EQ(read(block, rest), 1); });
    EXPECT_EQ(block.n_data, 2);
    release(block);
    // B comes last in the record and its one-letter value needs no growth, so its buffer is the
    // last allocation. What lies between the two indices are the growths of A: with seven
    // allocations, A's buffer is 2, B's is 6, and 3 to 5 are growths.
    const long value_of_a = initial, value_of_b = total - 1;
    ASSERT_GT(value_of_b - value_of_a - 1, 1);  // the value of A grew more than once

    for (long i = 0; i < total; ++i) {
        SCOPED_TRACE("allocation " + std::to_string(i));
        // A new capture for each round, so the text compared below holds the messages of this
        // failure alone.
        MessageCapture capture;
        fail_allocation(i);
        int result = read(block, rest);
        // Put back before the checks, so that the failure can hit nothing but the read.
        reset_allocation_hook();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(capture.text(), kOutOfMemory);
        if (i < initial) {
            EXPECT_EQ(block.n_data, 0);
            EXPECT_EQ(block.items, nullptr);
            // "M  END" and its line end are 7 characters. The reader has consumed that first line
            // before it asks for its tables.
            EXPECT_EQ(rest, text.substr(7));  // after "M  END"
        } else if (i == value_of_a || i == value_of_b) {
            // The stream stands after the header line of the item.
            EXPECT_EQ(block.n_data, 0);
            // When the buffer of B is the one that fails, this covers A as well: it had been read
            // in full and is given up with the rest.
            EXPECT_EQ(block.items, nullptr);
            // 17 is the 7 characters of the "M  END" line plus the 10 of "> <A> (9)", each with
            // its line end, so the stream stands at the first value line of A.
            EXPECT_EQ(rest, i == value_of_a ? text.substr(17) : "b\n\n$$$$\nnext\n");
        } else {
            // A holds the lines read before the one that did not fit; the
            // stream stands just after that line.
            ASSERT_EQ(block.n_data, 1);
            const mdl_data_item &a = block.items[0];
            EXPECT_STREQ(a.header, "> <A> (9)");
            EXPECT_STREQ(a.reg_num, "9");
            std::string kept = a.value;
            // Strictly less, because the terminating null needs a byte too. After a failed growth
            // value_size must still describe the buffer that is really there.
            EXPECT_LT(kept.size(), static_cast<size_t>(a.value_size));
            // Each stored line takes 250 characters and an LF, except that the last has no LF;
            // adding 1 makes up for it. Four lines give 1003 characters, and (1003 + 1) / 251 = 4.
            size_t n = (kept.size() + 1) / 251;
            // If n reached the number of lines, the value would be complete and no growth could
            // have failed.
            ASSERT_LT(n, lines.size());
            std::string expected_value, expected_rest;
            for (size_t k = 0; k < lines.size(); ++k) {
                // Line n itself goes into neither string: it was taken from the stream before the
                // buffer turned out too small, so it is lost to both the value and the rest.
                if (k < n) expected_value += (k ? "\n" : "") + lines[k];
                if (k > n) expected_rest += lines[k] + "\n";
            }
            EXPECT_EQ(kept, expected_value);
            EXPECT_EQ(rest, expected_rest + after_a);
        }
        // Needed after failed reads as well: a block with a value that could not grow still owns
        // its item array and that value.
        release(block);
    }
}

// ---- Header lines ----------------------------------------------------------

struct HeaderCase {
    const char *line;
    const char *field_name;
    const char *reg_num;
};

// Name and number are looked for independently, so "<Dose (mg)>" yields both a name and the number
// "mg". Where "<" occurs more than once the name begins after the last one, and a closing sign
// counts only after its opening one.
const HeaderCase kHeaderCases[] = {
    {">  <MELT> (MFCD0012)", "MELT", "MFCD0012"},
    {"> 25 <ID>", "ID", ""},
    {">  (MFCD0012)", "", "MFCD0012"},
    {"> <NAME", "", ""},  // the ">" in column 1 never counts
    {">  <Dose (mg)>", "Dose (mg)", "mg"},
    {">  <a<b>", "b", ""},
    {">  <a> <b>", "b", ""},
    {">  >a< )b(", "", ""},  // closing before opening
    {">  <>", "", ""},
    {">", "", ""},
    {"", "", ""},
};

TEST(ParseMdlDataHeader, NameAndRegistryNumber) {
    for (const HeaderCase &c : kHeaderCases) {
        SCOPED_TRACE(c.line);
        // Filled beforehand so that an empty result has to be written: a parser that left the
        // buffers alone when it finds nothing would fail here. The call passes no sizes, so the
        // buffers must be large enough for what the line holds.
        char field_name[64] = "untouched";
        char reg_num[64] = "untouched";
        // The result is 1 even for an empty line, so it does not tell whether a name or number was
        // found.
        EXPECT_EQ(parse_mdl_data_header(c.line, field_name, reg_num), 1);
        EXPECT_STREQ(field_name, c.field_name);
        EXPECT_STREQ(reg_num, c.reg_num);
    }
}

// ---- Skipping ----------------------------------------------------------------

struct SkipCase {
    // The text is consumed from its start; rest is what must remain unread, or empty if the skip
    // reaches the end.
    const char *description;
    std::string text;
    std::string rest;
};

TEST(SkipMdlDataBlock, ConsumeThroughTheFirstDollarLine) {
    const std::string long_line = dollar_trap_line();
    // Skipping pays no heed to items: a value line such as "$5.00" stops it just as "$$$$" does,
    // and the rest of that item stays in the stream. The block reader would take the same line as
    // part of a wanted value.
    const std::vector<SkipCase> cases = {
        {"items and the delimiter", "> <A>\nv\n\n$$$$\nnext\n", "next\n"},
        {"a value line beginning with $", "> <A>\n$5.00\nv\n\n$$$$\n", "v\n\n$$$$\n"},
        {"a long line never gives a phantom line", long_line + "\n$$$$\nnext\n", "next\n"},
        {"a long line beginning with $ is consumed whole", "$" + repeated(300, 'c') + "\nnext\n",
         "next\n"},
        {"CR LF line ends", "> <A>\r\nv\r\n\r\n$$$$\r\nnext\r\n", "next\r\n"},
        {"a final $$$$ without line end is consumed", "> <A>\nv\n\n$$$$", ""},
        {"end of file", "> <A>\nv\n", ""},
        {"an empty file", "", ""},
    };
    // Both functions have to behave alike in each case, and share one signature, or the list would
    // have no common type.
    for (auto skip : {skip_mdl_data_block, skip_to_next_mol}) {
        for (const SkipCase &c : cases) {
            SCOPED_TRACE(c.description);
            TempDir dir;
            SfilePtr stream = open_sfile(dir.write("record.sdf", c.text));
            // End of file and an empty file give 0 too, so a caller cannot learn from this result
            // that the file is finished.
            EXPECT_EQ(skip(stream.get()), 0);
            EXPECT_EQ(c.text.substr(static_cast<size_t>(sftell(stream.get()))), c.rest);
        }
    }
}

// ---- Writing -------------------------------------------------------------------

class DataBlockWriter : public ::testing::Test {
   protected:
    void SetUp() override {
        // Short strings usually keep their characters inside the string object, so a reallocation
        // of the vector would leave the item pointers dangling. The five items below stay within
        // 8; more than 8 need a larger reserve.
        values_.reserve(8);  // the items point into these
        add("A", "7", "v1\nv2");
        add("B", "", "");
        add("", "R9", "x");
        // With neither name nor number this item must be left out altogether, its value included.
        add("", "", "not written");
        add("C", "", nullptr);
        // Set after the last add, because items_ may move while it grows. The block only borrows
        // this memory and must not be given to free_mdl_mol.
        block_ = {static_cast<int>(items_.size()), items_.data()};
    }
    void add(const char *name, const char *reg, const char *value) {
        mdl_data_item item{};
        // This text must not turn up in the output: the writer builds the header line from
        // field_name and reg_num.
        std::strcpy(item.header, "> <not used for writing>");
        std::strcpy(item.field_name, name);
        std::strcpy(item.reg_num, reg);
        // Added for a null value too, where the stored string goes unused and the item's pointer
        // stays null.
        values_.emplace_back(value ? value : "");
        item.value = value ? &values_.back()[0] : nullptr;
        items_.push_back(item);
    }

    // The header lines of B and C end in a blank, which an editor that trims line ends would
    // remove and so break the tests. An empty value (B) and a null one (C) are written alike: an
    // empty value line, then the empty line that closes the item.
    static constexpr const char *kWritten = R"(>  <A> (7)
v1
v2

>  <B> 


>  (R9)
x

>  <C> 


)";
    std::vector<std::string> values_;
    std::vector<mdl_data_item> items_;
    mdl_data_block block_{};
    TempDir dir_;
};

TEST_F(DataBlockWriter, WritesEachItemWithANameOrNumber) {
    std::string path = dir_.file("items.sdf");
    {
        // The inner scope closes the stream before the file is read back, so buffered output has
        // reached it by then.
        SfilePtr stream = open_sfile(path, "wb");
        EXPECT_EQ(s_write_mdl_data_block_to_file(&block_, stream.get()), 1);
    }
    EXPECT_EQ(read_file(path), kWritten);
}

TEST_F(DataBlockWriter, ReadsBackWhatItWrote) {
    std::string path = dir_.file("items.sdf");
    {
        SfilePtr stream = open_sfile(path, "wb");
        s_write_mdl_data_block_to_file(&block_, stream.get());
        // The writer puts out no record delimiter. Without this line the reader would meet the end
        // of the file and return 0.
        sfputs("$$$$\n", stream.get());
    }
    // The names are given out of file order to show that the items come back in the order written.
    // The empty name is the one that matches the item with a number only.
    BlockRead read = read_block(read_file(path), {"C", "B", "A", ""});
    EXPECT_EQ(read.result, 1);
    // The headers are the lines as written, not the header texts set in add. The null value of C
    // returns as an empty string, since the file does not tell the two apart.
    std::vector<Item> expected = {{">  <A> (7)", "A", "7", "v1\nv2"},
                                  {">  <B> ", "B", "", ""},
                                  {">  (R9)", "", "R9", "x"},
                                  {">  <C> ", "C", "", ""}};
    EXPECT_EQ(read.items, expected);
}

TEST_F(DataBlockWriter, FileStreamTwinLeavesTheHostStreamOpen) {
    std::string path = dir_.file("items.sdf");
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fputs("before\n", fp);
    EXPECT_EQ(write_mdl_data_block_to_file(&block_, fp), 1);
    // Written through the same FILE after the call, so the comparison below shows both that it is
    // still open and that the block's bytes went in between the two lines.
    std::fputs("after\n", fp);
    std::fclose(fp);
    EXPECT_EQ(read_file(path), std::string("before\n") + kWritten + "after\n");
    // A null stream is answered with 0.
    EXPECT_EQ(write_mdl_data_block_to_file(&block_, nullptr), 0);
}

TEST_F(DataBlockWriter, EmptyBlockWritesNothing) {
    std::string path = dir_.file("items.sdf");
    // With a count of 0 the null array must not be touched, and the write still counts as done.
    mdl_data_block empty{0, nullptr};
    {
        SfilePtr stream = open_sfile(path, "wb");
        EXPECT_EQ(s_write_mdl_data_block_to_file(&empty, stream.get()), 1);
    }
    EXPECT_EQ(read_file(path), "");
}

// ---- Values for display ----------------------------------------------------------

TEST(MdlProcessDataValue, LineBreaksBecomeBars) {
    // Each LF turns into three characters, so the result can be longer than the text: "a\nb\nc"
    // goes from 5 characters to 9. A CR is kept as it is.
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"", ""},      {"one line", "one line"},      {"a\nb\nc", "a | b | c"},
        {"\n", " | "}, {"cr\r\nkept", "cr\r | kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(mdl_process_data_value(c.text), c.shown);
    }
    // A null value gives an empty text, not a null pointer, so the result can be printed directly.
    EXPECT_STREQ(mdl_process_data_value(nullptr), "");
    // One buffer for all calls: a long text, then a short one.
    std::string long_text = repeated(5000, 'q') + "\n" + repeated(5000, 'r');
    // Copied into a string at once, because the next call reuses the buffer behind the returned
    // pointer.
    EXPECT_EQ(std::string(mdl_process_data_value(long_text.c_str())),
              repeated(5000, 'q') + " | " + repeated(5000, 'r'));
    // The short text must end at its own length, with nothing of the 10003 characters before it
    // showing through.
    EXPECT_STREQ(mdl_process_data_value("x\ny"), "x | y");
}

TEST(MdlProcessDataValue, BufferThatCannotGrowGivesAnEmptyText) {
    // Longer than anything before, so the buffer must grow.
    std::string text = repeated(1 << 20, 'w') + "\nend";
    // Index 0 is the first allocation from here on, which is the growth of the buffer.
    fail_allocation(0);
    const char *shown = mdl_process_data_value(text.c_str());
    reset_allocation_hook();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown, "");
    // The same text again, now with allocation working: a failed growth must leave the buffer in a
    // state from which a later call can still grow it.
    EXPECT_EQ(std::string(mdl_process_data_value(text.c_str())), repeated(1 << 20, 'w') + " | end");
}

// ---- A whole SD file, record by record -------------------------------------------

const char kLine2[] = "  VyrDraw 12222602252D 1   1.00000     0.00000     0";

// Four records as a drawing program writes them: charges, an isotope in a
// record with CR LF line ends, Sgroups in a record without data items, and a
// value that runs into "$$$$" without its blank line, so that the fifth
// record's first lines join it and its data items land in the fourth's block.
std::string sd_file() {
    std::string line2 = kLine2;
    std::string crlf = R"(methanol-13C
  VyrDraw 12222602252D

  2  1  0  0  0  0  0  0  0  0  1 V2000
    0.0000    0.0000    0.0000 C   1  0  0  0  0  0  0  0  0  0  0  0
    1.4000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
M  ISO  1   1  13
M  END
> <NAME>
methanol
wood alcohol
carbinol

> <ID>
MOL-2

$$$$
)";
    std::string record2;
    // Turns each LF of the literal into CR LF, so the header, the connection table, the data items
    // and the delimiter of this record all have to be read without a stray CR.
    for (char c : crlf) record2 += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return "acetate\n" + line2 + R"(
methyl carboxylate anion
  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    2.2500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
M  CHG  1   4  -1
M  END
> <ID> (1)
MOL-1

> <COMMENT>
drawn by hand
twice

> <NAME>
acetate
ion

> <MW>
59.04

$$$$
)" + record2 +
           "polymer unit\n" + line2 + R"(
three atoms in a superatom
  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  1  0
M  STY  1   1 SUP
M  SAL   1  2   2   3
M  SMT   1 EtN
M  END
$$$$
ethane
)" + line2 +
           R"(
no blank line after its name
  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
M  END
> <NAME>
ethane
$$$$
propane
)" + line2 +
           R"(

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5400    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.0800    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
M  END
> <ID>
MOL-5

$$$$
)";
}

// mdl_charge is the code on the atom line and charge2 the charge itself. The N of the third record
// has code 3 and charge 1; the last O of the first has code 0 and gets its -1 from the "M  CHG"
// line. Symbols keep their padding to three columns.
struct Atom {
    double x, y;
    const char *symbol;
    int mass_diff, mdl_charge;
    float charge2;
};
struct Bond {
    int atom1, atom2, type, topology;
};
// How the arrays are used depends on the tag. "M  CHG" and "M  ISO" pair ids with values, "M  STY"
// pairs ids with texts, while "M  SAL" has its group number in ids[0] and its atoms in values,
// with n_entries counting the atoms. "M  SMT" has no entries, just a group number and a label.
struct Property {
    const char *line, *tag;
    int n_entries;
    std::vector<int> ids, values;
    std::vector<const char *> texts;
    // The label keeps the blank before it, as in " EtN"; a single blank stands for none.
    const char *sgroup_text;
};
struct Record {
    const char *molname;
    bool full_line2;  // line 2 as kLine2, or ending after the dimension
    const char *comment;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<Property> properties;
    int data_result;
    std::vector<Item> items;
};

// Four entries for five names in the file. The NAME value of ethane runs over "$$$$" and the first
// two lines of propane until propane's empty comment line ends it; the table lines after that are
// ignored as lines outside items, and MOL-5 becomes an item of ethane. COMMENT in the first record
// is missing because the test does not ask for it.
const std::vector<Record> &expected_records() {
    static const std::vector<Record> records = {
        {"acetate",
         true,
         "methyl carboxylate anion",
         {{0, 0, "C  ", 0, 0, 0.0f},
          {1.299, 0.75, "C  ", 0, 0, 0.0f},
          {2.5981, 0, "O  ", 0, 0, 0.0f},
          {1.299, 2.25, "O  ", 0, 0, -1.0f}},
         {{1, 2, 1, 0}, {2, 3, 2, 0}, {2, 4, 1, 0}},
         {{"M  CHG  1   4  -1", "M  CHG", 1, {4}, {-1}, {}, " "}},
         1,
         {{"> <ID> (1)", "ID", "1", "MOL-1"},
          {"> <NAME>", "NAME", "", "acetate\nion"},
          {"> <MW>", "MW", "", "59.04"}}},
        {"methanol-13C",
         false,
         "",
         {{0, 0, "C  ", 1, 0, 0.0f}, {1.4, 0, "O  ", 0, 0, 0.0f}},
         {{1, 2, 1, 0}},
         {{"M  ISO  1   1  13", "M  ISO", 1, {1}, {13}, {}, " "}},
         1,
         {{"> <NAME>", "NAME", "", "methanol\nwood alcohol\ncarbinol"},
          {"> <ID>", "ID", "", "MOL-2"}}},
        {"polymer unit",
         true,
         "three atoms in a superatom",
         {{0, 0, "C  ", 0, 0, 0.0f}, {1.5, 0, "C  ", 0, 0, 0.0f}, {3, 0, "N  ", 0, 3, 1.0f}},
         {{1, 2, 1, 0}, {2, 3, 1, 1}},
         {{"M  STY  1   1 SUP", "M  STY", 1, {1}, {0}, {"SUP"}, " "},
          {"M  SAL   1  2   2   3", "M  SAL", 2, {1}, {2, 3}, {}, " "},
          {"M  SMT   1 EtN", "M  SMT", 0, {1}, {}, {}, " EtN"}},
         1,
         {}},
        {"ethane",
         true,
         "no blank line after its name",
         {{0, 0, "C  ", 0, 0, 0.0f}, {1.54, 0, "C  ", 0, 0, 0.0f}},
         {{1, 2, 1, 0}},
         {},
         1,
         {{"> <NAME>", "NAME", "", std::string("ethane\n$$$$\npropane\n") + kLine2},
          {"> <ID>", "ID", "", "MOL-5"}}},
    };
    return records;
}

void expect_header(const mdl_header_struc &header, const Record &r) {
    EXPECT_STREQ(header.molname, r.molname);
    EXPECT_STREQ(header.initials, "  ");
    EXPECT_STREQ(header.program, "VyrDraw ");
    EXPECT_STREQ(header.date, "1222260225");
    EXPECT_STREQ(header.dimension, "2D");
    EXPECT_EQ(header.scale1, r.full_line2 ? 1 : 0);
    EXPECT_EQ(header.scale2, r.full_line2 ? 1.0 : 0.0);
    EXPECT_EQ(header.energy, 0.0);
    EXPECT_EQ(header.registry, 0);
    EXPECT_STREQ(header.comment, r.comment);
}

void expect_ctab(const mdl_ctab_struc &ctab, const Record &r) {
    EXPECT_EQ(ctab.n_atoms, static_cast<int>(r.atoms.size()));
    EXPECT_EQ(ctab.n_bonds, static_cast<int>(r.bonds.size()));
    EXPECT_EQ(ctab.n_properties, static_cast<int>(r.properties.size()));
    // Zero in the counts line of each record, or left blank there.
    for (int count : {ctab.n_atom_lists, ctab.chiral_flag, ctab.n_stext, ctab.n_rxn_comp,
                      ctab.n_rxn_react, ctab.n_rxn_prod, ctab.n_rxn_interm}) {
        EXPECT_EQ(count, 0);
    }
    EXPECT_STREQ(ctab.version, " V2000");
    // ASSERT leaves this function alone, so after a missing array the caller still goes on to read
    // the data block.
    ASSERT_NE(ctab.atoms, nullptr);
    for (size_t i = 0; i < r.atoms.size(); ++i) {
        SCOPED_TRACE("atom " + std::to_string(i + 1));
        const mdl_atom_structure &a = ctab.atoms[i];
        const Atom &e = r.atoms[i];
        EXPECT_DOUBLE_EQ(a.x, e.x);
        EXPECT_DOUBLE_EQ(a.y, e.y);
        EXPECT_EQ(a.z, 0.0);
        EXPECT_STREQ(a.symbol, e.symbol);
        EXPECT_EQ(a.mass_diff, e.mass_diff);
        EXPECT_EQ(a.mdl_charge, e.mdl_charge);
        EXPECT_EQ(a.charge2, e.charge2);
        // The fields that no record sets, checked so that a value read from a wrong column shows
        // up.
        for (int field :
             {a.stereo_parity, a.hcount, a.stereo_care, a.valence, a.h0, a.rxn_comp_type,
              a.rxn_comp_number, a.map_number, a.inversion, a.exact_change}) {
            EXPECT_EQ(field, 0);
        }
    }
    ASSERT_NE(ctab.bonds, nullptr);
    for (size_t i = 0; i < r.bonds.size(); ++i) {
        SCOPED_TRACE("bond " + std::to_string(i + 1));
        const mdl_bond_structure &b = ctab.bonds[i];
        const Bond &e = r.bonds[i];
        EXPECT_EQ(b.atom1, e.atom1);
        EXPECT_EQ(b.atom2, e.atom2);
        EXPECT_EQ(b.type, e.type);
        EXPECT_EQ(b.stereo, 0);
        EXPECT_EQ(b.topology, e.topology);
        EXPECT_EQ(b.rc_status, 0);
    }
    // No properties means a null pointer, not an empty array; returning here keeps the assertion
    // below for records that have some.
    if (r.properties.empty()) {
        EXPECT_EQ(ctab.properties, nullptr);
        return;
    }
    ASSERT_NE(ctab.properties, nullptr);
    for (size_t i = 0; i < r.properties.size(); ++i) {
        SCOPED_TRACE(r.properties[i].line);
        const mdl_property &p = ctab.properties[i];
        const Property &e = r.properties[i];
        EXPECT_STREQ(p.line, e.line);
        EXPECT_STREQ(p.tag, e.tag);
        EXPECT_EQ(p.n_entries, e.n_entries);
        // All 20 places are compared, not just the filled ones: unused ids and values must be 0
        // and unused texts a single blank.
        for (size_t k = 0; k < 20; ++k) {
            EXPECT_EQ(p.ids[k], k < e.ids.size() ? e.ids[k] : 0);
            EXPECT_EQ(p.values[k], k < e.values.size() ? e.values[k] : 0);
            EXPECT_STREQ(p.texts[k], k < e.texts.size() ? e.texts[k] : " ");
        }
        EXPECT_STREQ(p.sgroup_text, e.sgroup_text);
    }
}

TEST(WholeSdFile, ReadRecordByRecord) {
    TempDir dir;
    const std::string text = sd_file();
    SfilePtr stream = open_sfile(dir.write("four.sdf", text));
    std::string slots = name_slots({"ID", "NAME", "MW"});
    MessageCapture capture;
    // Header, table and data block are read in this order from one stream, each starting where the
    // one before it stopped. A block that leaves the stream a line off therefore breaks the next
    // record too.
    for (const Record &r : expected_records()) {
        SCOPED_TRACE(r.molname);
        mdl_mol mol;
        mdl_init_header_struc(&mol.header);
        mdl_init_ctab_struc(&mol.ctab);
        init_mdl_data_block(&mol.data);
        ASSERT_EQ(read_mdl_header_block(stream.get(), &mol.header), 1);
        expect_header(mol.header, r);
        EXPECT_EQ(read_mdl_ctab_block(stream.get(), &mol.ctab), 1);
        expect_ctab(mol.ctab, r);
        EXPECT_EQ(read_mdl_data_block(stream.get(), &mol.data, 3, slots.data()), r.data_result);
        EXPECT_EQ(items_of(mol.data), r.items);
        EXPECT_EQ(mol.data.items == nullptr, r.items.empty());
        // Compared through std::string, as two char pointers would be compared by address. The
        // first item of this record is NAME with its three lines.
        if (r.molname == std::string("methanol-13C")) {
            EXPECT_STREQ(mdl_process_data_value(mol.data.items[0].value),
                         "methanol | wood alcohol | carbinol");
        }
        // Done in each round, because the next one starts with a new mol and would lose these
        // arrays.
        free_mdl_mol(&mol.ctab, &mol.data);
    }
    mdl_header_struc header;
    EXPECT_EQ(read_mdl_header_block(stream.get(), &header), 0);  // the file ends there
    EXPECT_EQ(capture.text(), "");
}

// Skipping stops at the first line beginning with "$", so the value that runs
// into "$$$$" no longer swallows the fifth record.
TEST(WholeSdFile, SkipDataBlocks) {
    TempDir dir;
    SfilePtr stream = open_sfile(dir.write("four.sdf", sd_file()));
    std::vector<std::string> names;
    mdl_mol mol;
    // The skip result does not signal the end of the file, so the loop ends when no further header
    // can be read.
    while (read_mdl_header_block(stream.get(), &mol.header)) {
        names.push_back(mol.header.molname);
        mdl_init_ctab_struc(&mol.ctab);
        EXPECT_EQ(read_mdl_ctab_block(stream.get(), &mol.ctab), 1);
        // Null for the data block: this test never sets mol.data up, so it must not be passed for
        // release.
        free_mdl_mol(&mol.ctab, nullptr);
        // For ethane this stops at the "$$$$" inside the NAME value, which leaves the stream at
        // the line "propane".
        EXPECT_EQ(skip_mdl_data_block(stream.get()), 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"acetate", "methanol-13C", "polymer unit", "ethane",
                                               "propane"}));
}

}  // namespace
